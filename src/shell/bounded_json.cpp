#include "shell/bounded_json.hpp"

#include <vector>

namespace shell {
namespace {

using nlohmann::json;

// Builds the value as the reader walks the text, like the library's own
// builder, but counts the nesting as it goes and stops the reader at the
// first level past the limit, before anything of that level exists.
class bounded_builder {
  public:
    bounded_builder(json& root, const json_limits& limits, const repeated_key_observer& on_repeated)
        : m_root(root), m_limits(limits), m_on_repeated(on_repeated) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(json::number_integer_t v) { return put(v); }
    bool number_unsigned(json::number_unsigned_t v) { return put(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return put(v); }
    bool string(json::string_t& v) { return put(std::move(v)); }
    bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& k) {
        json& object = *m_open.back();
        if (object.contains(k)) {
            if (m_limits.unique_keys) {
                m_failure = "a key is given twice";
                return false;
            }
            if (m_on_repeated) {
                m_on_repeated(m_pointers.back(), k);
            }
        }
        if (m_on_repeated) {
            m_key = k;
        }
        m_slot = &object[k];
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const json::exception& e) {
        m_failure = e.what();
        return false;
    }

    const std::string& failure() const { return m_failure; }

  private:
    json* place(json value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        json& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *m_slot = std::move(value);
        return m_slot;
    }

    bool put(json value) {
        place(std::move(value));
        return true;
    }

    bool open(json container) {
        if (m_open.size() >= m_limits.max_depth) {
            m_failure =
                "the document nests deeper than " + std::to_string(m_limits.max_depth) + " levels";
            return false;
        }
        if (m_on_repeated) {
            m_pointers.push_back(child_pointer());
        }
        m_open.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        m_open.pop_back();
        if (m_on_repeated) {
            m_pointers.pop_back();
        }
        return true;
    }

    // The JSON pointer of the value about to be placed, before it is placed.
    std::string child_pointer() const {
        if (m_open.empty()) {
            return "";
        }
        const json& parent = *m_open.back();
        if (parent.is_array()) {
            return m_pointers.back() + "/" + std::to_string(parent.size());
        }
        std::string step;
        for (char c : m_key) {
            step += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
        }
        return m_pointers.back() + "/" + step;
    }

    json& m_root;
    const json_limits& m_limits;
    const repeated_key_observer& m_on_repeated;
    std::vector<json*> m_open;
    // Only while repeated keys are observed: the pointer of each open value
    // and the member being read.
    std::vector<std::string> m_pointers;
    std::string m_key;
    json* m_slot = nullptr;
    std::string m_failure;
};

} // namespace

std::variant<json, std::string> read_json(std::string_view text, const json_limits& limits) {
    return read_json(text, limits, {});
}

std::variant<json, std::string> read_json(std::string_view text, const json_limits& limits,
                                          const repeated_key_observer& on_repeated) {
    if (text.size() > limits.max_bytes) {
        return "the document is larger than " + std::to_string(limits.max_bytes) + " bytes";
    }
    json root;
    bounded_builder builder(root, limits, on_repeated);
    bool ok = false;
    try {
        ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false);
    } catch (const std::exception& e) {
        // The reader reports its own errors through the builder; anything
        // else (memory, say) still costs only this document.
        return std::string(e.what());
    }
    if (!ok) {
        return builder.failure().empty() ? std::string("the document cannot be read")
                                         : builder.failure();
    }
    return root;
}

} // namespace shell
