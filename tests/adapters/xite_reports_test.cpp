// The X_ITE scene view's table of the page's reports against
// share/sceneview/reports.json, the table the page's script is tested
// against too (tests/js/scene_view_reports.test.js): the view takes every
// kind of it, each with the same fields of the same types, from the same
// documents, and no other.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "adapters/xite/xite_scene_view.h"

namespace orvessa::platform::xite {
namespace {

// Beside this test's source, two folders up.
const std::filesystem::path kReportsFile =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "share/sceneview/reports.json";

TEST(XiteSceneViewReports, TakesEachKindOfThePagesTableWithItsFields) {
  std::ifstream in(kReportsFile);
  ASSERT_TRUE(in) << kReportsFile;
  const nlohmann::json table = nlohmann::json::parse(in).at("reports");
  std::map<std::string, XiteSceneView::ReportKind> taken;
  for (const XiteSceneView::ReportKind& kind : XiteSceneView::reportKinds())
    EXPECT_TRUE(taken.emplace(kind.kind, kind).second) << "two rows for " << kind.kind;
  for (const auto& [kind, row] : table.items()) {
    SCOPED_TRACE(kind);
    const auto found = taken.find(kind);
    ASSERT_NE(found, taken.end()) << "the view does not take " << kind;
    EXPECT_EQ(found->second.fields, (row.at("fields").get<std::map<std::string, std::string>>()));
    EXPECT_EQ(found->second.anyDocument, row.value("anyDocument", false));
  }
  for (const auto& [kind, row] : taken) EXPECT_TRUE(table.contains(kind)) << kind << " is no kind of reports.json";
}

}  // namespace
}  // namespace orvessa::platform::xite
