/*
 * Tests the paths functions under environments set by ScopedEnv. It covers the XDG config and data
 * homes with their HOME-based defaults, the home folder when HOME is empty, and the documents
 * folder taken from XDG_DOCUMENTS_DIR or from the user-dirs.dirs file in the config home. It also
 * checks what createDirectories returns for new, existing and blocked paths.
 */
#include "platform/StandardPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "fixtures.h"

namespace ratemark {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(StandardPaths, XdgBaseFoldersFollowTheEnvironment) {
    ScopedEnv home("HOME", "/home/ala");
    struct Case {
        const char* value;  // "" = unset
        const char* config;
        const char* data;
    };
    // The same value goes into both variables. An absolute value is used as is, and an unset or
    // relative one falls back to the folder under HOME.
    const Case cases[] = {
        {"", "/home/ala/.config", "/home/ala/.local/share"},
        {"/srv/x", "/srv/x", "/srv/x"},
        // Relative values are invalid under the XDG rules and are ignored.
        {"relative/dir", "/home/ala/.config", "/home/ala/.local/share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ScopedEnv config("XDG_CONFIG_HOME", c.value);
        ScopedEnv data("XDG_DATA_HOME", c.value);
        EXPECT_EQ(paths::configHome(), c.config);
        EXPECT_EQ(paths::applicationSupportDirectory(), c.data);
    }
}

TEST(StandardPaths, HomeFallsBackToThePasswordDatabase) {
    ScopedEnv home("HOME", "");
    std::string dir = paths::homeDirectory();
    // Even with HOME empty, an absolute path must come back.
    EXPECT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
}

TEST(StandardPaths, DocumentsFolder) {
    TempDir dir;
    ScopedEnv home("HOME", "/home/ala");
    // The config home points at the temp folder, where the cases write user-dirs.dirs.
    ScopedEnv config("XDG_CONFIG_HOME", dir.str());
    struct Case {
        const char* name;
        const char* env;                     // XDG_DOCUMENTS_DIR, "" = unset
        std::optional<std::string> userDirs;  // content of user-dirs.dirs, none = no file
        const char* want;
    };
    // The environment beats the file. A file entry counts only if it is quoted and either absolute
    // or starts with $HOME/; a trailing slash is dropped, CRLF lines work, and a later line
    // overrides an earlier one. Anything else falls back to Documents under HOME.
    const Case cases[] = {
        {"default", "", std::nullopt, "/home/ala/Documents"},
        {"environment wins", "/data/docs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumenty\"\n", "/data/docs"},
        {"home relative entry",
         "",
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Pulpit\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumenty\"\n",
         "/home/ala/Dokumenty"},
        {"absolute entry, trailing slash", "", "XDG_DOCUMENTS_DIR=\"/mnt/docs/\"\n", "/mnt/docs"},
        {"commented entry", "", "# XDG_DOCUMENTS_DIR=\"$HOME/Dokumenty\"\n", "/home/ala/Documents"},
        {"unquoted entry", "", "XDG_DOCUMENTS_DIR=$HOME/Dokumenty\n", "/home/ala/Documents"},
        {"relative entry", "", "XDG_DOCUMENTS_DIR=\"Dokumenty\"\n", "/home/ala/Documents"},
        {"$HOMEX is not $HOME", "", "XDG_DOCUMENTS_DIR=\"$HOMEX/d\"\n", "/home/ala/Documents"},
        {"last assignment wins", "",
         "XDG_DOCUMENTS_DIR=\"$HOME/a\"\r\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\r\n", "/home/ala/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env("XDG_DOCUMENTS_DIR", c.env);
        // The file is removed before each case so that one case's file does not leak into the
        // next.
        std::filesystem::remove(dir / "user-dirs.dirs");
        if (c.userDirs) std::ofstream(dir / "user-dirs.dirs") << *c.userDirs;
        EXPECT_EQ(paths::documentsDirectory(), c.want);
    }
}

TEST(StandardPaths, CreateDirectories) {
    TempDir dir;
    EXPECT_TRUE(paths::createDirectories((dir / "a" / "b" / "c").string()));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b" / "c"));
    EXPECT_TRUE(paths::createDirectories((dir / "a").string()));  // already there
    std::ofstream(dir / "file") << "x";
    // A path that is a file, a path under a file, and an empty path all fail.
    EXPECT_FALSE(paths::createDirectories((dir / "file").string()));
    EXPECT_FALSE(paths::createDirectories((dir / "file" / "sub").string()));
    EXPECT_FALSE(paths::createDirectories(""));
}

}  // namespace
}  // namespace ratemark
