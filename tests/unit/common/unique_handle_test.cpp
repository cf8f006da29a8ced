// The owners of handles: a handle is closed once, when its owner lets go of
// it, and an owner filled again through Put() closes what it held first.
#include "platform/unique_handle.h"
#include "sim_test.h"

namespace {

class UniqueHandle : public SimTest {};

// An owner reused for a second open must not leave the first key open (the
// fixture's end finds any key still open).
TEST_F(UniqueHandle, PutClosesTheHeldHandleBeforeTheCallFillsIt) {
    {
        CUniqueKey key;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, key.Put()));
        const HKEY hFirst = key.Get();
        SetLastError(0xDEADBEEF);
        HKEY* pSlot = key.Put();
        EXPECT_EQ(0xDEADBEEFu, GetLastError()) << "got last error " << GetLastError();
        EXPECT_EQ(nullptr, *pSlot) << "the slot still holds the first key";
        EXPECT_FALSE(m.PeekHandle(hFirst)) << "the first key is still open" << Journal();
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, pSlot));
    }
    EXPECT_EQ(2u, m.CountCalls("RegCloseKey")) << Journal();
}

}  // namespace
