// CPrinterCtrl: the local printers in the spooler's order, rebuilt by every
// enumeration, and the system's text when there is nothing to list.
#include <string>
#include <vector>

#include "common/CPrinterCtrl.h"
#include "sim_test.h"

namespace {

class PrinterCtrl : public SimTest {
protected:
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& p : ctrl.m_PrinterList) out.push_back(p.strPrinterName);
        return out;
    }

    // What FormatMessageA of the system gives for the code; "" if none.
    std::string SystemText(DWORD code) {
        char text[256] = {};
        if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                            LANG_USER_DEFAULT, text, 250, nullptr))
            return "";
        return text;
    }

    CPrinterCtrl ctrl;
};

TEST_F(PrinterCtrl, StartsEmptyWithNoError) {
    EXPECT_TRUE(ctrl.m_PrinterList.empty());
    EXPECT_EQ("NO Error", ctrl.m_strLastError);
    const _PRINTER_INFO blank;
    EXPECT_EQ("", blank.strPrinterName + blank.strDriverName + blank.strPortName);
}

TEST_F(PrinterCtrl, ListsThreePrintersInTheSpoolersOrder) {
    m.spooler.AddPrinter("POS-2", "Kestra QLX420 Cutter (QLX424)", "USB001");
    m.spooler.AddPrinter("Office", "Generic Text", "LPT1:");
    m.spooler.AddPrinter("POS-1", "Kestra QLX420 Cutter (QLX424)", "COM1:,COM2:");
    EXPECT_EQ(1, ctrl.EnumLocalPrinters());
    EXPECT_EQ((std::vector<std::string>{"POS-2", "Office", "POS-1"}), Names());
    EXPECT_EQ("NO Error", ctrl.m_strLastError);
    const _PRINTER_INFO& last = ctrl.m_PrinterList.back();
    EXPECT_EQ("Kestra QLX420 Cutter (QLX424)", last.strDriverName);
    EXPECT_EQ("COM1:,COM2:", last.strPortName);
    const auto calls = m.Calls("EnumPrintersA");
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("0x2", calls[0]->args[0]) << "PRINTER_ENUM_LOCAL";
    EXPECT_EQ("2", calls[0]->args[2]) << "level";
    EXPECT_EQ("0", calls[0]->args[4]) << "first call offers no buffer";
}

TEST_F(PrinterCtrl, NoPrinterGivesZeroAndTheTextOfTheCurrentError) {
    // Both enumerations succeed with nothing and clear the last error, so
    // the text is the one for "no error".
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(0, ctrl.EnumLocalPrinters());
    EXPECT_TRUE(ctrl.m_PrinterList.empty());
    const auto calls = m.Calls("EnumPrintersA");
    ASSERT_EQ(2u, calls.size()) << "a second call with the (empty) buffer";
    EXPECT_EQ("TRUE", calls[1]->result);
    EXPECT_EQ(SystemText(ERROR_SUCCESS), ctrl.m_strLastError);
    EXPECT_EQ("The operation completed successfully.\r\n", ctrl.m_strLastError);
}

TEST_F(PrinterCtrl, FailedEnumerationEmptiesTheListAndKeepsTheSystemText) {
    m.spooler.AddPrinter("POS-1", "D", "LPT1:");
    ASSERT_EQ(1, ctrl.EnumLocalPrinters());
    m.Fail("EnumPrintersA", ERROR_ACCESS_DENIED, 2);   // the second call of the next enumeration
    EXPECT_EQ(0, ctrl.EnumLocalPrinters());
    EXPECT_TRUE(ctrl.m_PrinterList.empty()) << "kept " << ctrl.m_PrinterList.size() << " old records";
    EXPECT_EQ("Access is denied.\r\n", ctrl.m_strLastError);
    // A later success says so again.
    EXPECT_EQ(1, ctrl.EnumLocalPrinters());
    EXPECT_EQ("NO Error", ctrl.m_strLastError);
}

TEST_F(PrinterCtrl, CodeWithoutSystemTextLeavesTheTextEmpty) {
    m.spooler.AddPrinter("POS-1", "D", "LPT1:");
    m.Fail("EnumPrintersA", 0x2000DEAD, 2);
    EXPECT_EQ(0, ctrl.EnumLocalPrinters());
    EXPECT_EQ("", ctrl.m_strLastError);
}

TEST_F(PrinterCtrl, AllocationFailureIsReported) {
    m.spooler.AddPrinter("POS-1", "D", "LPT1:");
    m.Fail("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(0, ctrl.EnumLocalPrinters());
    EXPECT_EQ(1u, m.CountCalls("EnumPrintersA")) << "no second call without a buffer";
    EXPECT_EQ(SystemText(ERROR_NOT_ENOUGH_MEMORY), ctrl.m_strLastError);
}

TEST_F(PrinterCtrl, SecondEnumerationListsOnlyWhatRemains) {
    m.spooler.AddPrinter("A", "D", "LPT1:");
    m.spooler.AddPrinter("B", "D", "LPT2:");
    m.spooler.AddPrinter("C", "D", "LPT3:");
    ASSERT_EQ(1, ctrl.EnumLocalPrinters());
    m.spooler.printers.erase(m.spooler.printers.begin() + 1);
    EXPECT_EQ(1, ctrl.EnumLocalPrinters());
    EXPECT_EQ((std::vector<std::string>{"A", "C"}), Names());
}

TEST_F(PrinterCtrl, NamesKeepTheirCodePageBytes) {
    m.system.ansiCodePage = 932;
    m.spooler.AddPrinter("\xE3\x82\xA2\xE3\x82\xBD-1", "D", "LPT1:");   // katakana A, SO (UTF-8)
    ASSERT_EQ(1, ctrl.EnumLocalPrinters());
    EXPECT_EQ("\x83\x41\x83\x5C-1", ctrl.m_PrinterList.front().strPrinterName);
}

}  // namespace
