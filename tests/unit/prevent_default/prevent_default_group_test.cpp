#include "commands/prevent_default/prevent_default_group.h"

#include <gtest/gtest.h>

#include <utility>

namespace vexu::commands {
namespace {

// Records the form-filling settings the group asks for; nothing else is expected of it.
class SettingsWebView final : public webview::WebView {
public:
    const std::string& label() const override { return label_; }
    void run_script(std::string) override { ADD_FAILURE() << "no script is run"; }
    void navigate(const std::string&) override { ADD_FAILURE() << "no navigation"; }
    void evaluate(std::string, std::function<void(Result<std::string>)>) override { ADD_FAILURE(); }
    void snapshot(std::filesystem::path, std::function<void(Result<void>)>) override { ADD_FAILURE(); }
    Result<void> set_autofill(bool general, bool password) override {
        settings.emplace_back(general, password);
        return {};
    }

    std::vector<std::pair<bool, bool>> settings;

private:
    std::string label_ = "main";
};

TEST(PreventDefaultGroup, IsNamedForTheAccessTable) { EXPECT_EQ(PreventDefaultGroup().name(), "prevent-default"); }

TEST(PreventDefaultGroup, EachNewWebViewKeepsAutofillAndNeverSavesPasswords) {
    PreventDefaultGroup group;
    SettingsWebView first, second;
    group.on_webview_created(first);
    group.on_webview_created(second);
    EXPECT_EQ(first.settings, (std::vector<std::pair<bool, bool>>{{true, false}}));
    EXPECT_EQ(second.settings, (std::vector<std::pair<bool, bool>>{{true, false}}));
}

// Nothing on the host listens for blocked events, so the reporting commands are not offered: the bridge then
// answers "Command ... not found" itself.
TEST(PreventDefaultGroup, OffersNoCommands) {
    PreventDefaultGroup group;
    for (const char* command : {"keyboard", "pointer", ""}) {
        bool answered = false;
        Invocation invocation;
        invocation.full_name = std::string("plugin:prevent-default|") + command;
        invocation.command = command;
        EXPECT_FALSE(group.handle(std::move(invocation), Answer([&](Outcome) { answered = true; }))) << command;
        EXPECT_FALSE(answered) << command;
    }
}

}  // namespace
}  // namespace vexu::commands
