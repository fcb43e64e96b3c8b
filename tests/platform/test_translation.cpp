/*
 * Checks that Tr hands back untranslated text as it is, then sets the domain list to "default"
 * alone.
 */
#include "platform/translation.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

TEST(Translation, TextWithoutCatalogComesBackUnchanged) {
    SetTranslationDomains({"pictavo-test-no-such-domain", "default"});
    EXPECT_EQ(Tr("Save as icon"), "Save as icon");
    EXPECT_EQ(Tr(""), "");
    SetTranslationDomains({"default"});
}

}  // namespace
}  // namespace pictavo
