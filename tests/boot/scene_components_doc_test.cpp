// docs/scene-components.md against the registrations themselves: every component type that the
// engine and the boot layer register has its section there, every field its reader reads (found by
// running the reader, SceneTypes::FieldNames) has its row with a kind, a default, whether it is
// required and what it means, and the document names no type, field or reference kind that is not
// registered. So the reference fails this test as soon as a type or a field drifts from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "boot/boot_scene_types.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_format.h"

using namespace Quillfen::Boot;

namespace {

struct Row {
    std::vector<std::string> cells;  // trimmed, the name's cell first
};

// The document's sections "### `Type`" with the table rows whose first cell is a `name`, and the
// rows of the table under "## Reference kinds".
struct Reference {
    std::map<std::string, std::map<std::string, Row>> types;
    std::map<std::string, Row> kinds;
};

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "`name`" → "name"; anything else → "".
std::string Quoted(const std::string& cell) {
    if (cell.size() < 3 || cell.front() != '`' || cell.back() != '`') return {};
    return cell.substr(1, cell.size() - 2);
}

Reference ReadReference(const std::string& path) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << "cannot read " << path;
    Reference reference;
    std::string section;  // "type:<name>", "kinds" or ""
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with("### ")) {
            const std::string name = Quoted(Trim(line.substr(4)));
            section = name.empty() ? "" : "type:" + name;
            if (!name.empty()) {
                EXPECT_FALSE(reference.types.contains(name)) << "two sections for " << name;
                reference.types[name];
            }
            continue;
        }
        if (line.starts_with("## ")) {
            section = Trim(line.substr(3)) == "Reference kinds" ? "kinds" : "";
            continue;
        }
        if (section.empty() || !line.starts_with("|")) continue;
        Row row;
        std::stringstream cells(line.substr(1));
        for (std::string cell; std::getline(cells, cell, '|');) row.cells.push_back(Trim(cell));
        if (row.cells.empty()) continue;
        const std::string name = Quoted(row.cells.front());
        if (name.empty()) continue;  // the header and the rule under it
        auto& rows = section == "kinds" ? reference.kinds : reference.types[section.substr(5)];
        EXPECT_FALSE(rows.contains(name)) << section << ": two rows for " << name;
        rows[name] = row;
    }
    return reference;
}

class SceneComponentsDocTest : public ::testing::Test {
protected:
    SceneComponentsDocTest() { RegisterBootSceneTypes(types); }

    Platform::Engine engine;
    Platform::SceneTypes types;  // the engine's own types, then the boot layer's
    Reference doc = ReadReference(QUILLFEN_SCENE_COMPONENTS_DOC);
};

}  // namespace

TEST_F(SceneComponentsDocTest, EveryRegisteredTypeAndFieldIsDocumented) {
    for (const std::string& type : types.ComponentNames()) {
        SCOPED_TRACE(type);
        auto section = doc.types.find(type);
        ASSERT_NE(section, doc.types.end()) << "docs/scene-components.md has no section ### `" << type << "`";
        for (const std::string& field : types.FieldNames(type, engine)) {
            auto row = section->second.find(field);
            if (row == section->second.end()) {
                ADD_FAILURE() << "the section of " << type << " has no row for its field `" << field << "`";
                continue;
            }
            // field | kind | default | required | meaning, none of them empty.
            ASSERT_EQ(row->second.cells.size(), 5u) << type << "." << field;
            for (const std::string& cell : row->second.cells)
                EXPECT_FALSE(cell.empty()) << type << "." << field;
            EXPECT_TRUE(row->second.cells[3] == "required" || row->second.cells[3] == "optional")
                << type << "." << field << ": the fourth cell says whether it is required";
        }
    }
}

TEST_F(SceneComponentsDocTest, TheDocumentNamesNothingThatIsNotRegistered) {
    for (const auto& [type, rows] : doc.types) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(types.HasComponent(type)) << "documented, but no type is registered as " << type;
        const std::vector<std::string> fields = types.FieldNames(type, engine);
        for (const auto& [field, row] : rows)
            EXPECT_NE(std::find(fields.begin(), fields.end(), field), fields.end())
                << "documented, but " << type << " reads no field `" << field << "`";
    }
}

TEST_F(SceneComponentsDocTest, EveryReferenceKindIsDocumented) {
    std::set<std::string> documented;
    for (const auto& [kind, row] : doc.kinds) documented.insert(kind);
    const std::vector<std::string> registered = types.ReferenceKindNames();
    EXPECT_EQ(documented, std::set<std::string>(registered.begin(), registered.end()));
}
