#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The page's conversation with the host, as a fixture keeps it: what differs from one run to the next (the invoke
// key, the ids the page draws, the folders the host names, the addresses of the host's schemes) stands there as a
// named placeholder, "<invoke key>", "<id 3>", "<answer 1>", "<ipc origin>". A recording binds each placeholder to
// what the run had and writes the fixture with the names; a replay binds each to what its own run has and fills
// the names in.
namespace vexu::testing::conversation {

class Placeholders {
public:
    // A text that stands for itself wherever it appears: a key, a folder, an address.
    void bind_text(std::string name, std::string value);
    // A number that the page drew; it stands for itself only as a whole number, never inside a longer one.
    void bind_number(std::string name, std::uint64_t value);

    // The placeholder of id `value`, "<id K>" with K counted from 1 in order of first sight; a new one when unseen.
    std::string id(std::uint64_t value);
    // The value bound to `name`.
    std::optional<std::string> value_of(std::string_view name) const;

    // Replaces every bound value in `text` by its name, the longest texts first.
    std::string normalise(std::string_view text) const;
    // Replaces every bound name in `text` by its value.
    std::string fill(std::string_view text) const;

private:
    std::vector<std::pair<std::string, std::string>> texts_;  // name, value
    std::map<std::uint64_t, std::string> numbers_;            // value, name
    int next_id_ = 1;
};

// A script the host ran, with every number that no placeholder names replaced by "<n>": how many bytes came and
// how fast differs from run to run, the shape of the call does not.
std::string shape_of_script(std::string_view normalised);

// The scripts with each run of equal ones folded into one: how many progress messages a download sends depends on
// how its bytes arrive.
nlohmann::json fold_scripts(const std::vector<std::string>& scripts);

// The ids a request names: its Host-Callback and Host-Error headers, the channels ("__CHANNEL__:N") and the "id"
// field of its body, in that order.
std::vector<std::uint64_t> ids_of_request(const nlohmann::json& headers, std::string_view body);

// The id of the window function a script calls first ("window['_N']"), or nothing.
std::optional<std::uint64_t> id_called_by(std::string_view script);

// The value of the first of `headers` ([name, value] pairs) named `name`, compared without case.
std::optional<std::string> header_value(const nlohmann::json& headers, std::string_view name);

// Headers as the fixture keeps them: [name, value] pairs, normalised, sorted by name without case.
nlohmann::json normalise_headers(const nlohmann::json& headers, const Placeholders& placeholders);

}  // namespace vexu::testing::conversation
