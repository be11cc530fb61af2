#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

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

    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

    void set(const std::string& name, const std::filesystem::path& value) {
        remember(name);
        setenv(name.c_str(), value.c_str(), 1);
    }

    void unset(const std::string& name) {
        remember(name);
        unsetenv(name.c_str());
    }

    const std::filesystem::path& root() const { return home_.root(); }

private:
    void remember(const std::string& name) {
        if (saved_.count(name)) return;
        const char* value = std::getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }

    vexu::testing::TestHome home_;
    std::map<std::string, std::optional<std::string>> saved_;
};
