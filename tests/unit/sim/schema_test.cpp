// Loading a machine file holds it to examples/machine.schema.json: what the
// format does not have (a misspelled key, a value of another kind or out of
// range) is refused where it stands, named by its JSON pointer, instead of
// taking a default. The rows (tests/data/refused-machines.json) are also
// refused by a JSON Schema validator of its own (tests/support/check_machines.py).
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim/machine.h"

namespace {

struct Refused {
    std::string name;
    std::string document;
    std::string where;      // the JSON pointer the refusal names
    std::string expected;   // what it says was expected
};

std::vector<Refused> RefusedRows() {
    std::ifstream in(std::string(CA_TEST_DATA) + "/refused-machines.json");
    std::vector<Refused> rows;
    if (!in) return rows;
    for (const auto& row : nlohmann::json::parse(in))
        rows.push_back({row["name"], row["document"].dump(), row["where"], row["expected"]});
    return rows;
}

class RefusedMachine : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedMachine, IsRefusedNamingWhereAndWhatWasExpected) {
    const Refused& c = GetParam();
    sim::Machine m;
    sim::Use use(m);
    try {
        m.LoadJson(c.document);
        FAIL() << "loaded: " << c.document;
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_EQ(0u, what.find("bad machine description: " + c.where + ": ")) << "got: " << what;
        EXPECT_NE(std::string::npos, what.find(c.expected)) << "got: " << what << "\nexpected it to say: " << c.expected;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusedMachine, ::testing::ValuesIn(RefusedRows()),
                         [](const auto& info) { return info.param.name; });

TEST(RefusedMachineRows, AreThere) { EXPECT_GE(RefusedRows().size(), 10u) << CA_TEST_DATA "/refused-machines.json"; }

// A folder named as the machine file is said to be one, not "not JSON".
TEST(MachineFile, AFolderIsSaidToBeOne) {
    sim::Machine m;
    sim::Use use(m);
    const std::string folder = std::filesystem::temp_directory_path().string();
    try {
        m.LoadFile(folder);
        FAIL() << "loaded the folder " << folder;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ("cannot read " + folder + ": a folder, not a machine file", std::string(e.what()));
    }
}

// Every field the format has loads; what is left out keeps its default.
TEST(MachineFile, AFieldOfEachAreaLoadsAndOneLeftOutKeepsItsDefault) {
    sim::Machine m;
    sim::Use use(m);
    ASSERT_NO_THROW(m.LoadJson(R"({"system": {"ansiCodePage": 932, "userLcid": 1041, "hasSetupWriteTextLog": false},
        "registry": {"HKLM": {"keys": {"A": {"values": {"n": {"type": "REG_DWORD"}, "t": {}}}}}},
        "spooler": {"printers": [{"name": "P"}]}, "services": {"services": [{"name": "Spooler", "state": "STOPPED"}]},
        "files": {"entries": [{"path": "C:\\l", "link": "junction", "target": "C:\\Windows"}]},
        "devices": {"devices": [{"instanceId": "ROOT\\PRINTQUEUE\\0000", "removal": "refuses"}]},
        "process": {"children": [{"neverEnds": true}]}, "msi": {"16385": {"PD_NAME": "QLX420"}}, "journal": []})"));
    EXPECT_EQ(932u, m.system.ansiCodePage);
    EXPECT_FALSE(m.system.hasSetupWriteTextLog);
    ASSERT_EQ(1u, m.spooler.printers.size());
    EXPECT_EQ(u"LPT1:", m.spooler.printers[0].port) << "a port left out";
    EXPECT_EQ(0u, m.registry.GetDword("HKLM\\A", "n")) << "a REG_DWORD without data";
    EXPECT_TRUE(m.registry.HasValue("HKLM\\A", "t")) << "a REG_SZ without data";
    EXPECT_EQ("", m.registry.GetString("HKLM\\A", "t"));
}

// A file of a real size (a driver's DLL, captured from a prefix) loads: its
// content is checked as hex bytes without a regular expression, whose
// matcher would recurse once per character and overflow the stack; a stray
// character far into it is still refused.
TEST(MachineFile, ALargeFileInHexLoadsAndAStrayCharacterInItIsRefused) {
    const std::string hex(4u << 20, 'a');   // 2 MiB of 0xAA
    auto document = [](const std::string& content) {
        return R"({"files": {"entries": [{"path": "C:\\big.dll", "hex": ")" + content + R"("}]}})";
    };
    {
        sim::Machine m;
        sim::Use use(m);
        ASSERT_NO_THROW(m.LoadJson(document(hex)));
    }
    sim::Machine m;
    sim::Use use(m);
    std::string stray = hex;
    stray[stray.size() - 2] = 'g';
    try {
        m.LoadJson(document(stray));
        FAIL() << "loaded hex with a 'g' in it";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(0u, std::string(e.what()).find("bad machine description: /files/entries/0/hex: ")) << e.what();
    }
}

}  // namespace
