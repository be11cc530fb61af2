#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_variable.h"
#include "tests/support/test_home.h"

// Points this process's HOME, XDG folders and TMPDIR at a temporary home of the test's own, and puts them back
// afterwards. The user folders (Music, Desktop...) are listed in user-dirs.dirs, all but Templates, which this
// user has none of.
class IsolatedFolders : public ::testing::Test {
protected:
    void SetUp() override {
        set("HOME", home_.home());
        set("XDG_CONFIG_HOME", home_.config());
        set("XDG_DATA_HOME", home_.data());
        set("XDG_CACHE_HOME", home_.cache());
        set("XDG_BIN_HOME", home_.root() / "bin");
        set("XDG_RUNTIME_DIR", home_.runtime());
        set("TMPDIR", home_.tmp());
        std::ofstream(home_.config() / "user-dirs.dirs")
            << "# written by the test\n"
               "XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
               "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
               "XDG_PUBLICSHARE_DIR=\"$HOME/Public\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n"
               "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
    }

    // Later settings of a name are undone first, so each name gets its first value back.
    void TearDown() override {
        while (!variables_.empty()) variables_.pop_back();
    }

    void set(const std::string& name, const std::filesystem::path& value) {
        variables_.push_back(std::make_unique<vexu::testing::ScopedVariable>(name.c_str(), value.string()));
    }

    void unset(const std::string& name) {
        variables_.push_back(std::make_unique<vexu::testing::ScopedVariable>(name.c_str(), std::nullopt));
    }

    const std::filesystem::path& root() const { return home_.root(); }

private:
    vexu::testing::TestHome home_;
    std::vector<std::unique_ptr<vexu::testing::ScopedVariable>> variables_;
};
