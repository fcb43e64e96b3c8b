/*
 * Checks the helpers that take a path apart into folder, name and extension, purely on literal
 * strings with no file on disk. The cases settle the edges: dots in folder names, a missing or
 * empty extension, a bare slash and an empty string.
 */
#include "core/file_names.h"
#include "env/prog_paths.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

// The last dot counts if it stands after the last slash, so "/a.b/pic" is left whole. A name whose
// single dot comes first is taken as extension throughout: "/x/.hidden" leaves "/x/".
TEST(FileNames, StripExt) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a.b/pic.png", "/a.b/pic"}, {"/a.b/pic", "/a.b/pic"}, {"pic.tar.gz", "pic.tar"},
        {"pic.", "pic"},              {"/x/.hidden", "/x/"},    {"", ""},
        {"/", "/"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(StripExt(in), QString(out)) << in;
}

TEST(FileNames, NewExt) {
    struct Case {
        const char *name, *ext, *result;
    };
    // One leading dot of the new extension is optional, but "..ico" keeps both of its dots. An
    // extension of "" or "." just strips the old one, and an empty name stays empty instead of
    // becoming ".ico".
    const Case cases[] = {
        {"/pics/logo.png", "ico", "/pics/logo.ico"}, {"/pics/logo.png", ".ico", "/pics/logo.ico"},
        {"/pics/logo.png", "", "/pics/logo"},        {"/pics/logo.png", ".", "/pics/logo"},
        {"/a.b/pic", "ico", "/a.b/pic.ico"},         {"", "ico", ""},
        {"logo", "..ico", "logo..ico"},
    };
    for (const Case& c : cases) EXPECT_EQ(NewExt(c.name, c.ext), QString(c.result)) << c.name << " " << c.ext;
}

TEST(FileNames, FolderAndNameParts) {
    EXPECT_EQ(ExtractFilePath("/img/photo.jpeg"), "/img/");
    EXPECT_EQ(ExtractFilePath("photo.jpeg"), "");
    EXPECT_EQ(ExtractFilePath("/"), "/");
    EXPECT_EQ(ExtractFilePath("/icons/x.ico"), "/icons/");
    EXPECT_EQ(ExtractFileName("/img/photo.jpeg"), "photo.jpeg");
    EXPECT_EQ(ExtractFileName("/img/"), "");
    // The name the save dialog proposes for a picture.
    EXPECT_EQ(ExtractFileName(NewExt("/img/photo.jpeg", "ico")), "photo.ico");
}

}  // namespace
}  // namespace pictavo
