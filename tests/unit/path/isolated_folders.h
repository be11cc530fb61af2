#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>

// Points HOME, the XDG folders and TMPDIR at folders of the test's own, below one temporary root, and puts
// everything back afterwards. The user folders (Music, Desktop...) are listed in user-dirs.dirs, all but
// Templates, which this user has none of.
class IsolatedFolders : public testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("vexu-path-test-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(root_ / "config");
        set("HOME", root_ / "home");
        set("XDG_CONFIG_HOME", root_ / "config");
        set("XDG_DATA_HOME", root_ / "data");
        set("XDG_CACHE_HOME", root_ / "cache");
        set("XDG_BIN_HOME", root_ / "bin");
        set("XDG_RUNTIME_DIR", root_ / "run");
        set("TMPDIR", root_ / "tmp");
        std::ofstream(root_ / "config" / "user-dirs.dirs")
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
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    void set(const std::string& name, const std::filesystem::path& value) {
        remember(name);
        setenv(name.c_str(), value.c_str(), 1);
    }

    void unset(const std::string& name) {
        remember(name);
        unsetenv(name.c_str());
    }

    const std::filesystem::path& root() const { return root_; }

private:
    void remember(const std::string& name) {
        if (saved_.count(name)) return;
        const char* value = std::getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }

    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};
