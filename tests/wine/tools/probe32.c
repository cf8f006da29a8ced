/* probe32: does this machine run 32-bit Windows programs?
 *
 * The x86 deliverables run under WOW64 in the suite's 64-bit prefix. That
 * needs a Linux kernel that runs 32-bit code and Wine's 32-bit half; the
 * suite starts this program before the cases (again after a time-out) and
 * fails the set-up when it does not end with exit code 32 where wine32 is
 * installed, or skips the x86 cases where it is not. It exits 1 when it
 * runs but not under WOW64.
 */
#include <windows.h>

int main(void)
{
    BOOL bWow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &bWow64) || !bWow64)
        return 1;
    return 32;
}
