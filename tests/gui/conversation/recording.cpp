#include "tests/gui/conversation/recording.h"

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/conversation/placeholders.h"
#include "webview/webview.h"

namespace vexu::testing {
namespace {

using nlohmann::json;
namespace conv = conversation;

struct Step {
    json request;
    std::optional<json> answer;
    std::vector<std::uint64_t> ids;
    std::vector<std::string> scripts;
    std::vector<std::string> messages;
};

}  // namespace

json normalise_recording(const std::filesystem::path& record) {
    conv::Placeholders placeholders;
    placeholders.bind_text("<ipc origin>", webview::scheme_origin("ipc"));
    placeholders.bind_text("<page origin>", webview::scheme_origin("page"));

    std::vector<Step> steps;
    std::ifstream file(record);
    for (std::string line; std::getline(file, line);) {
        json event = json::parse(line, nullptr, false);
        if (!event.is_object()) continue;
        const std::string kind = event.value("event", "");
        if (kind == "request") {
            if (auto key = conv::header_value(event["headers"], "Host-Invoke-Key"))
                placeholders.bind_text("<invoke key>", *key);
            // The mark the start script draws for each document, which channel data is bound to.
            if (auto mark = conv::header_value(event["headers"], "Host-Document"))
                placeholders.bind_text("<document>", *mark);
            // The engine's own name and version, which the page does not choose.
            if (auto agent = conv::header_value(event["headers"], "User-Agent"))
                placeholders.bind_text("<user agent>", *agent);
            Step step;
            step.ids = conv::ids_of_request(event["headers"], event["body"].get<std::string>());
            for (auto id : step.ids) placeholders.id(id);
            step.request = std::move(event);
            steps.push_back(std::move(step));
        } else if (kind == "answer") {
            std::size_t index = event["sequence"].get<std::size_t>() - 1;
            if (index >= steps.size()) continue;
            json body = json::parse(event["body"].get<std::string>(), nullptr, false);
            // A text the host answered (a folder, a path) comes back in later requests; it differs from run to run.
            if (body.is_string() && !body.get<std::string>().empty()) {
                std::string quoted = body.dump();
                placeholders.bind_text("<answer " + std::to_string(index + 1) + ">",
                                       quoted.substr(1, quoted.size() - 2));
            }
            steps[index].answer = std::move(event);
        } else if ((kind == "script" || kind == "message") && !steps.empty()) {
            // A script belongs to the request whose id it calls; one that calls none, to the latest request.
            Step* owner = &steps.back();
            if (auto id = conv::id_called_by(event["text"].get<std::string>()))
                for (auto& step : steps)
                    if (std::find(step.ids.begin(), step.ids.end(), *id) != step.ids.end()) owner = &step;
            (kind == "script" ? owner->scripts : owner->messages).push_back(event["text"].get<std::string>());
        }
    }

    json conversation = json::array();
    std::optional<double> previous_answer;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const json& request = step.request;
        json entry;
        entry["request"] = {{"method", request["method"]},
                            {"url", placeholders.normalise(request["url"].get<std::string>())},
                            {"headers", conv::normalise_headers(request["headers"], placeholders)},
                            {"body", placeholders.normalise(request["body"].get<std::string>())}};
        if (previous_answer) {
            double gap = request["time"].get<double>() - *previous_answer;
            if (gap >= 1000) entry["wait_ms"] = static_cast<int>(std::lround(gap / 1000) * 1000);
        }
        std::vector<std::string> scripts;
        for (const auto& script : step.scripts)
            scripts.push_back(conv::shape_of_script(placeholders.normalise(script)));
        if (!scripts.empty()) entry["scripts"] = conv::fold_scripts(scripts);
        if (!step.messages.empty()) {
            entry["messages"] = json::array();
            for (const auto& message : step.messages) entry["messages"].push_back(placeholders.normalise(message));
        }
        // The last command ends the program: whether its answer got out before the end is a race.
        if (step.answer && i + 1 < steps.size()) {
            const json& answer = *step.answer;
            entry["answer"] = {{"status", answer["status"]},
                               {"headers", conv::normalise_headers(answer["headers"], placeholders)},
                               {"body", placeholders.normalise(answer["body"].get<std::string>())}};
            previous_answer = answer["time"].get<double>();
        } else {
            entry["answer"] = nullptr;
        }
        conversation.push_back(std::move(entry));
    }
    return {{"conversation", conversation}};
}

}  // namespace vexu::testing
