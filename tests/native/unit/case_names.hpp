#pragma once

// Names for the cases of parameterised tables, so that a case keeps its name
// from build to build (`ctest -R`, `--rerun-failed`) and the name says which
// case it is. A name is the case's index followed by one of its texts, with
// letters and digits kept and every other run of characters made one
// underscore; the index keeps two cases whose texts read alike apart.

#include <cctype>
#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace test_names {

inline std::string from_text(std::size_t index, std::string_view text) {
    constexpr std::size_t longest = 48;
    std::string name = std::to_string(index);
    bool gap = true;
    for (char c : text) {
        if (name.size() >= longest) {
            break;
        }
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            if (gap) {
                name += '_';
            }
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

inline std::string_view text_of(const char* text) {
    return text == nullptr ? "" : text;
}
inline std::string_view text_of(const std::string& text) {
    return text;
}
inline std::string text_of(const std::vector<std::string>& texts) {
    std::string joined;
    for (const auto& text : texts) {
        joined += text + ' ';
    }
    return joined;
}

// Names each case by its member `Field`:
//   INSTANTIATE_TEST_SUITE_P(table, suite, values, test_names::by<&case_type::url>{});
template <auto Field> struct by {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return from_text(info.index, text_of(info.param.*Field));
    }
};

// Names each case of a table of plain texts by the text itself.
struct by_value {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return from_text(info.index, text_of(info.param));
    }
};

} // namespace test_names
