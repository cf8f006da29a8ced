// One move-only owner per handle kind. Closing keeps the caller's last
// error, so a failure can still be read after the cleanup ran.
#pragma once

#include <utility>

#include "platform/platform.h"

template <typename Traits>
class CUniqueHandle {
public:
    using T = typename Traits::Type;
    CUniqueHandle() noexcept = default;
    explicit CUniqueHandle(T h) noexcept : m_h(h) {}
    CUniqueHandle(CUniqueHandle&& o) noexcept : m_h(o.Release()) {}
    CUniqueHandle& operator=(CUniqueHandle&& o) noexcept {
        Reset(o.Release());
        return *this;
    }
    CUniqueHandle(const CUniqueHandle&) = delete;
    CUniqueHandle& operator=(const CUniqueHandle&) = delete;
    ~CUniqueHandle() { Reset(); }

    T Get() const noexcept { return m_h; }
    T* Put() noexcept {
        Reset();
        return &m_h;
    }
    T Release() noexcept { return std::exchange(m_h, Traits::Invalid()); }
    explicit operator bool() const noexcept { return m_h != Traits::Invalid(); }
    void Reset(T h = Traits::Invalid()) noexcept {
        if (m_h != Traits::Invalid()) {
            const DWORD dwSaved = GetLastError();
            Traits::Close(m_h);
            SetLastError(dwSaved);
        }
        m_h = h;
    }

private:
    T m_h = Traits::Invalid();
};

// Never wrap a predefined root such as HKEY_LOCAL_MACHINE.
struct KeyTraits {
    using Type = HKEY;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { RegCloseKey(h); }
};
using CUniqueKey = CUniqueHandle<KeyTraits>;

// Kernel handles whose "none" is null (processes, threads).
struct KernelTraits {
    using Type = HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { CloseHandle(h); }
};
using CUniqueKernel = CUniqueHandle<KernelTraits>;

// A block from the process heap.
struct HeapTraits {
    using Type = void*;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type p) noexcept { HeapFree(GetProcessHeap(), 0, p); }
};
using CHeapBuffer = CUniqueHandle<HeapTraits>;

// A handle of the service control manager or of one service.
struct ServiceTraits {
    using Type = SC_HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { CloseServiceHandle(h); }
};
using CUniqueService = CUniqueHandle<ServiceTraits>;

// A printer opened with OpenPrinterA.
struct PrinterTraits {
    using Type = HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ClosePrinter(h); }
};
using CUniquePrinter = CUniqueHandle<PrinterTraits>;

// A file search; "none" is INVALID_HANDLE_VALUE, as FindFirstFileA answers.
struct FindTraits {
    using Type = HANDLE;
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { FindClose(h); }
};
using CUniqueFind = CUniqueHandle<FindTraits>;

// An open file; "none" is INVALID_HANDLE_VALUE, as CreateFileA answers.
struct FileTraits {
    using Type = HANDLE;
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { CloseHandle(h); }
};
using CUniqueFile = CUniqueHandle<FileTraits>;

// A device information list of the Setup API; "none" is INVALID_HANDLE_VALUE,
// as SetupDiGetClassDevsA answers.
struct DevInfoTraits {
    using Type = HDEVINFO;
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { SetupDiDestroyDeviceInfoList(h); }
};
using CUniqueDevInfo = CUniqueHandle<DevInfoTraits>;

// A record of the installer (MsiCreateRecord); "none" is 0.
struct MsiRecordTraits {
    using Type = MSIHANDLE;
    static Type Invalid() noexcept { return 0; }
    static void Close(Type h) noexcept { MsiCloseHandle(h); }
};
using CUniqueMsiRecord = CUniqueHandle<MsiRecordTraits>;
