/*
 * Reads the JSON arguments of each rtc command into its typed struct. Each read_* function builds
 * a reader over the arguments and the command name inside attempt. attempt runs the reading lambda
 * and turns any arg_error into a failure with the same text. The reader's checks throw through
 * fail, so the first bad key ends the read and later keys are never looked at. Absent and null
 * keys count alike, and every value passes a json type test before any get.
 */
#include "plugins/rtc/args.hpp"

#include "shell/arg_failure.hpp"
#include "shell/base64.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace rtc::args {
namespace {

using nlohmann::json;

// Thrown inside this file only: every read_* function turns it into a
// failure, so nothing leaves the pure half as an exception.
struct arg_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using shell::describe_value;

// Holds the arguments by reference, so a reader must not outlive the json it was built on. Each
// read_* function keeps its reader inside the lambda.
class reader {
  public:
    reader(const json& args, const char* command) : m_args(args), m_command(command) {}

    // Never returns: the throw unwinds to attempt. Callers can therefore go on using a value after
    // a check that fails, without an else branch.
    [[noreturn]] void fail(std::string_view key, std::string_view message) const {
        throw arg_error(failure_text(m_command, key, message));
    }

    [[noreturn]] void wrong_type(std::string_view key, const json& v, std::string_view what) const {
        fail(key, "invalid type: " + describe_value(v) + ", expected " + std::string(what));
    }

    // The value under `key`, or null when it is absent or null. Arguments
    // that are no object at all (a list, say) fail on the first key read.
    const json* find(std::string_view key) const {
        // Checked on every lookup rather than once in the constructor, so a non-object fails on
        // the first key the command asks for, and that key is named in the message.
        if (!m_args.is_object()) {
            wrong_type(key, m_args, "an object of arguments");
        }
        auto it = m_args.find(std::string(key));
        // A null value is reported as absent, so optional readers take their defaults and required
        // ones fail as missing.
        return it == m_args.end() || it->is_null() ? nullptr : &*it;
    }

    const json& required(std::string_view key) const {
        const json* v = find(key);
        if (!v) {
            fail(key,
                 "command " + std::string(m_command) + " missing required key " + std::string(key));
        }
        return *v;
    }

    std::uint64_t id(std::string_view key) const {
        const json& v = required(key);
        // Only unsigned JSON integers pass. A negative number, or a float such as 1.0, is refused
        // as the wrong type even when its value could serve as an id.
        if (!v.is_number_unsigned()) {
            wrong_type(key, v, "u64");
        }
        return v.get<std::uint64_t>();
    }

    std::optional<std::uint64_t> optional_number(std::string_view key, std::uint64_t max,
                                                 std::string_view what) const {
        const json* v = find(key);
        if (!v) {
            return std::nullopt;
        }
        // For maxRetransmits with max 65535, the value 65535 passes, while 70000 fails with `what`
        // as the expected range.
        if (!v->is_number_unsigned()) {
            wrong_type(key, *v, what);
        }
        if (v->get<std::uint64_t>() > max) {
            fail(key, "invalid value: " + describe_value(*v) + ", expected " + std::string(what));
        }
        return v->get<std::uint64_t>();
    }

    std::string text(std::string_view key) const {
        const json& v = required(key);
        if (!v.is_string()) {
            wrong_type(key, v, "a string");
        }
        return v.get<std::string>();
    }

    std::optional<std::string> optional_text(std::string_view key) const {
        const json* v = find(key);
        if (!v) {
            return std::nullopt;
        }
        if (!v->is_string()) {
            wrong_type(key, *v, "a string");
        }
        return v->get<std::string>();
    }

    // Only true and false count; 0 or "true" is a type error, not a fallback.
    bool flag(std::string_view key, bool fallback) const {
        const json* v = find(key);
        if (!v) {
            return fallback;
        }
        if (!v->is_boolean()) {
            wrong_type(key, *v, "a boolean");
        }
        return v->get<bool>();
    }

    // The key must first be a string, or it fails as missing or of the wrong type. Then
    // base64_decode must succeed; the failure does not echo the input.
    std::string bytes(std::string_view key) const {
        std::string given = text(key);
        auto decoded = shell::base64_decode(given);
        if (!decoded) {
            fail(key, "invalid value: a string that is not base64, expected base64 text");
        }
        return *decoded;
    }

    const char* command() const { return m_command; }

  private:
    const json& m_args;
    const char* m_command;
};

// Only arg_error becomes a failure; other exceptions leave attempt unchanged. T is named by the
// caller because the lambda's result is converted into the variant.
template <class T, class F> parsed<T> attempt(F&& read) {
    try {
        return read();
    } catch (const arg_error& e) {
        return failure{e.what()};
    }
}

} // namespace

// Shared with callers outside this file, so their failures read the same way; it forwards to
// shell::arg_failure.
std::string failure_text(std::string_view command, std::string_view key, std::string_view message) {
    return shell::arg_failure(command, key, message);
}

parsed<create_args> read_create(const json& args) {
    return attempt<create_args>([&] {
        reader in(args, "create");
        create_args out;
        // iceServers is optional. When present, wire::read_ice_servers fills out.servers and
        // returns an error text on bad input, and that text becomes this key's failure.
        const json* servers = in.find("iceServers");
        if (servers) {
            if (auto error = wire::read_ice_servers(*servers, out.servers)) {
                in.fail("iceServers", "invalid value: " + *error);
            }
        }
        out.loopback_only = in.flag("loopbackOnly", false);
        // The names map to the native values listed on create_args. An absent policy keeps the
        // default 2 (max-compat).
        if (auto policy = in.optional_text("bundlePolicy")) {
            if (*policy == "balanced") {
                out.bundle_policy = 1;
            } else if (*policy == "max-compat") {
                out.bundle_policy = 2;
            } else if (*policy == "max-bundle") {
                out.bundle_policy = 3;
            } else {
                // dump() quotes and escapes the page's text, so odd characters reach the message
                // as a JSON string.
                in.fail("bundlePolicy", "unknown variant " + json(*policy).dump() +
                                            ", expected `balanced`, `max-compat` or `max-bundle`");
            }
        }
        return out;
    });
}

parsed<peer_args> read_peer(const json& args, const char* command) {
    // Only the pc id is read; command just names the caller in messages.
    return attempt<peer_args>([&] { return peer_args{reader(args, command).id("pc")}; });
}

parsed<transceiver_args> read_add_transceiver(const json& args) {
    return attempt<transceiver_args>([&] {
        reader in(args, "add_transceiver");
        transceiver_args out;
        out.pc = in.id("pc");
        out.kind = in.text("kind");
        if (out.kind != "audio" && out.kind != "video") {
            in.fail("kind",
                    "unknown variant " + json(out.kind).dump() + ", expected `audio` or `video`");
        }
        // An absent direction means "sendrecv". wire::direction_value gives nothing for an unknown
        // name, which fails below.
        std::string direction = in.optional_text("direction").value_or("sendrecv");
        auto value = wire::direction_value(direction);
        if (!value) {
            in.fail("direction", "unknown variant " + json(direction).dump() +
                                     ", expected `sendrecv`, `sendonly`, `recvonly` or `inactive`");
        }
        out.direction = *value;
        return out;
    });
}

parsed<data_channel_args> read_create_data_channel(const json& args) {
    return attempt<data_channel_args>([&] {
        reader in(args, "create_data_channel");
        data_channel_args out;
        out.pc = in.id("pc");
        out.label = in.text("label");
        out.ordered = in.flag("ordered", true);
        // The channel's retransmission limit is a 16-bit field on the wire.
        auto limit = in.optional_number("maxRetransmits", 65535, "an integer 0..65535");
        // -1 stands for no limit. The 65535 ceiling above keeps the cast to int exact.
        out.max_retransmits = limit ? int(*limit) : -1;
        return out;
    });
}

parsed<description_args> read_description(const json& args, const char* command) {
    return attempt<description_args>([&] {
        reader in(args, command);
        description_args out;
        out.pc = in.id("pc");
        std::string type = in.text("type");
        auto value = wire::sdp_type_value(type);
        // rollback is refused even when wire::sdp_type_value maps it, because these commands take
        // only offer, pranswer or answer.
        if (!value || type == "rollback") {
            in.fail("type", "unknown variant " + json(type).dump() +
                                ", expected `offer`, `pranswer` or `answer`");
        }
        out.type = *value;
        out.sdp = in.text("sdp");
        return out;
    });
}

parsed<candidate_args> read_add_ice_candidate(const json& args) {
    return attempt<candidate_args>([&] {
        reader in(args, "add_ice_candidate");
        candidate_args out;
        out.pc = in.id("pc");
        // A missing or null candidate becomes empty text, the end-of-candidates form. A missing
        // sdpMLineIndex becomes 0, and the bound of unsigned's maximum keeps the cast lossless.
        out.candidate = in.optional_text("candidate").value_or("");
        out.mline =
            unsigned(in.optional_number("sdpMLineIndex", std::numeric_limits<unsigned>::max(),
                                        "a media line index")
                         .value_or(0));
        return out;
    });
}

parsed<channel_args> read_channel(const json& args, const char* command) {
    return attempt<channel_args>([&] {
        reader in(args, command);
        channel_args out;
        out.pc = in.id("pc");
        out.channel = in.id("channel");
        return out;
    });
}

parsed<channel_send_args> read_channel_send(const json& args) {
    return attempt<channel_send_args>([&] {
        reader in(args, "channel_send");
        channel_send_args out;
        out.pc = in.id("pc");
        out.channel = in.id("channel");
        out.data = in.bytes("data");
        out.binary = in.flag("binary", true);
        return out;
    });
}

parsed<send_audio_args> read_send_audio(const json& args) {
    return attempt<send_audio_args>([&] {
        reader in(args, "send_audio");
        send_audio_args out;
        out.pc = in.id("pc");
        out.transceiver = in.id("transceiver");
        out.data = in.bytes("data");
        out.repeat = in.flag("repeat", false);
        // The size limits apply only when repeat is set. For example, 40 bytes (5 ms at 8 kHz)
        // with repeat fails, but the same packet sent once passes.
        if (out.repeat &&
            (out.data.size() < min_repeated_audio || out.data.size() > max_repeated_audio)) {
            in.fail("data", "invalid value: " + std::to_string(out.data.size()) +
                                " bytes, expected " + std::to_string(min_repeated_audio) + " to " +
                                std::to_string(max_repeated_audio) + " bytes to repeat");
        }
        return out;
    });
}

parsed<forward_video_args> read_forward_video(const json& args) {
    return attempt<forward_video_args>([&] {
        reader in(args, "forward_video");
        forward_video_args out;
        out.pc = in.id("pc");
        out.transceiver = in.id("transceiver");
        // All four ids are required; a missing one fails before any later key is read.
        out.to = in.id("to");
        out.to_transceiver = in.id("toTransceiver");
        return out;
    });
}

parsed<send_parameters_args> read_set_send_parameters(const json& args) {
    return attempt<send_parameters_args>([&] {
        reader in(args, "set_send_parameters");
        send_parameters_args out;
        out.pc = in.id("pc");
        out.transceiver = in.id("transceiver");
        // A bitrate past any link's is refused with the rest.
        out.max_bitrate =
            in.optional_number("maxBitrate", 1'000'000'000'000, "a bitrate 0..10^12 bit/s");
        // Any finite JSON number counts, integer or float, within least..10^6. least 0 admits a
        // maxFramerate of 0, and least 1 makes a scaleResolutionDownBy of 0.5 fail.
        auto positive = [&](const char* key, double least) -> std::optional<double> {
            const json* v = in.find(key);
            if (!v) {
                return std::nullopt;
            }
            if (!v->is_number() || !std::isfinite(v->get<double>()) || v->get<double>() < least ||
                v->get<double>() > 1e6) {
                in.fail(key, "invalid value: " + describe_value(*v) + ", expected a number " +
                                 (least > 0 ? "1..1000000" : "0..1000000"));
            }
            return v->get<double>();
        };
        out.max_framerate = positive("maxFramerate", 0);
        // An absent scale reads as 1.0, which means no downscaling.
        out.scale = positive("scaleResolutionDownBy", 1).value_or(1.0);
        return out;
    });
}

parsed<key_frame_args> read_request_key_frame(const json& args) {
    return attempt<key_frame_args>([&] {
        reader in(args, "request_key_frame");
        key_frame_args out;
        out.pc = in.id("pc");
        out.transceiver = in.id("transceiver");
        return out;
    });
}

parsed<show_video_args> read_show_video(const json& args) {
    return attempt<show_video_args>([&] {
        reader in(args, "show_video");
        show_video_args out;
        out.pc = in.id("pc");
        out.transceiver = in.id("transceiver");
        if (const json* box = in.find("box")) {
            // box must hold exactly four numbers. x and y may be negative within ±10^6; width and
            // height must lie in 0..10^6. So [-10, 20, 640, 480] passes and [0, 0, -1, 10] fails.
            if (!box->is_array() || box->size() != 4) {
                in.wrong_type("box", *box, "[x, y, width, height]");
            }
            std::array<double, 4> values{};
            for (std::size_t i = 0; i < 4; ++i) {
                const json& v = (*box)[i];
                // Sizes past any screen's are refused with the rest.
                if (!v.is_number() || !std::isfinite(v.get<double>()) ||
                    std::abs(v.get<double>()) > 1e6 || (i >= 2 && v.get<double>() < 0)) {
                    in.fail("box", "invalid value: " + describe_value(*box) +
                                       ", expected [x, y, width, height] in pixels");
                }
                values[i] = v.get<double>();
            }
            out.box = values;
        }
        // An absent backdrop is 0, black as 0xRRGGBB; 0xffffff is the largest 24-bit colour
        // accepted.
        out.backdrop = static_cast<std::uint32_t>(
            in.optional_number("backdrop", 0xffffff, "a colour 0..16777215").value_or(0));
        return out;
    });
}

parsed<codec_preferences_args> read_set_codec_preferences(const json& args) {
    return attempt<codec_preferences_args>([&] {
        reader in(args, "set_codec_preferences");
        codec_preferences_args out;
        out.pc = in.id("pc");
        out.transceiver = in.id("transceiver");
        // Each entry must be an object with a string mimeType. The list is then kept as given,
        // other fields included.
        const json& codecs = in.required("codecs");
        if (!codecs.is_array()) {
            in.wrong_type("codecs", codecs, "a list of codecs");
        }
        for (const auto& c : codecs) {
            if (!c.is_object() || !c.contains("mimeType") || !c["mimeType"].is_string()) {
                in.fail("codecs", "invalid value: " + describe_value(c) + ", expected a codec");
            }
        }
        out.codecs = codecs;
        return out;
    });
}

parsed<capabilities_args> read_get_capabilities(const json& args) {
    // kind is required text; nothing here limits it to audio or video.
    return attempt<capabilities_args>(
        [&] { return capabilities_args{reader(args, "get_capabilities").text("kind")}; });
}

} // namespace rtc::args
