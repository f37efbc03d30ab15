/*
 * Supplies the ownership, text and constant types that the runtime's interfaces are built from. An
 * object carries its own count: CefRefPtr calls AddRef and Release on it, IMPLEMENT_REFCOUNTING
 * forwards these to a CefRefCount member, and the object deletes itself when the count falls to
 * zero. CefString keeps one UTF-8 buffer and converts at its edges. The enums carry fixed numbers,
 * so the order of enumerators without an explicit value matters.
 */
#pragma once
// Reference counting, strings and small value types shared by every part of
// the browser runtime. Runtime objects are handed around as CefRefPtr<T>;
// classes that implement runtime interfaces add IMPLEMENT_REFCOUNTING.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

using int64 = std::int64_t;
using uint32 = std::uint32_t;
using cef_color_t = std::uint32_t;

// Interfaces inherit this virtually, so a class that implements several of them has one base and
// one set of counting methods to override.
class CefBaseRefCounted
{
public:
    virtual void AddRef() const = 0;
    // Returns true when this call dropped the last reference and the object
    // is gone.
    virtual bool Release() const = 0;
    virtual bool HasOneRef() const = 0;
    // Like HasOneRef, this is a snapshot: other threads that hold references may change the count
    // right after it is read.
    virtual bool HasAtLeastOneRef() const = 0;

protected:
    // Protected, so code outside cannot delete through this base and bypass the count.
    virtual ~CefBaseRefCounted() = default;
};

class CefRefCount
{
public:
    // Relaxed order is enough, since whoever adds a reference already has access to a live object
    // and nothing is published here.
    void AddRef() const { m_count.fetch_add(1, std::memory_order_relaxed); }
    // fetch_sub returns the value before the subtraction, so 1 means the count is now 0. The
    // acquire-release order makes writes by threads that released earlier visible before the
    // object is deleted.
    bool Release() const { return m_count.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    bool HasOneRef() const { return m_count.load(std::memory_order_acquire) == 1; }
    bool HasAtLeastOneRef() const { return m_count.load(std::memory_order_acquire) >= 1; }

private:
    // Starts at 0, not 1: the first CefRefPtr that takes the new object brings it to 1. Mutable
    // because the counting methods are const, which lets a const object be counted.
    mutable std::atomic<int> m_count{0};
};

// The expansion ends inside a private section and without a semicolon, so the user writes the
// semicolon, and members declared after it are private unless a new access label follows.
#define IMPLEMENT_REFCOUNTING(ClassName)                                          \
public:                                                                           \
    void AddRef() const override { ref_count_.AddRef(); }                         \
    bool Release() const override                                                 \
    {                                                                             \
        if (ref_count_.Release()) {                                               \
            delete static_cast<const ClassName *>(this);                          \
            return true;                                                          \
        }                                                                         \
        return false;                                                             \
    }                                                                             \
    bool HasOneRef() const override { return ref_count_.HasOneRef(); }            \
    bool HasAtLeastOneRef() const override { return ref_count_.HasAtLeastOneRef(); } \
                                                                                  \
private:                                                                          \
    CefRefCount ref_count_

// Counted reference, in the manner of a scoped_refptr: taking a raw pointer
// adds a reference, dropping the CefRefPtr releases it.
template <class T>
class CefRefPtr
{
public:
    CefRefPtr() = default;
    CefRefPtr(std::nullptr_t) {}
    // Since the count lives in the object, two CefRefPtr built from the same raw pointer share it.
    // Wrapping a raw pointer again, even this, is therefore possible while the object is alive.
    CefRefPtr(T *p) : m_ptr(p) { if (m_ptr) m_ptr->AddRef(); }
    // Needed beside the template below: a template never counts as the copy constructor, and the
    // declared move constructor would otherwise leave copying deleted.
    CefRefPtr(const CefRefPtr &o) : CefRefPtr(o.m_ptr) {}
    template <class U>
    CefRefPtr(const CefRefPtr<U> &o) : CefRefPtr(o.get()) {}
    // Takes over the reference without touching the count and leaves the source null.
    CefRefPtr(CefRefPtr &&o) noexcept : m_ptr(std::exchange(o.m_ptr, nullptr)) {}
    ~CefRefPtr() { if (m_ptr) m_ptr->Release(); }

    CefRefPtr &operator=(T *p)
    {
        // The new object is counted before the old one is released. On self-assignment with a
        // count of 1 this goes 1, 2, 1; the reverse order would reach 0 and delete the object
        // still being assigned.
        if (p) p->AddRef();
        T *old = std::exchange(m_ptr, p);
        // Released last, when m_ptr already holds the new value, because the old object's
        // destructor may run code that reads this pointer.
        if (old) old->Release();
        return *this;
    }
    CefRefPtr &operator=(const CefRefPtr &o) { return *this = o.m_ptr; }
    template <class U>
    CefRefPtr &operator=(const CefRefPtr<U> &o) { return *this = o.get(); }
    CefRefPtr &operator=(CefRefPtr &&o) noexcept
    {
        if (this != &o) {
            // The inner exchange empties the source, the outer one stores its pointer here. The
            // moved object's count stays the same; only the previously held object loses a
            // reference.
            T *old = std::exchange(m_ptr, std::exchange(o.m_ptr, nullptr));
            if (old) old->Release();
        }
        return *this;
    }
    // The cast selects the raw pointer overload; a plain nullptr would call this same operator
    // without end.
    CefRefPtr &operator=(std::nullptr_t) { return *this = static_cast<T *>(nullptr); }

    T *get() const { return m_ptr; }
    T *operator->() const { return m_ptr; }
    T &operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    void reset() { *this = nullptr; }

    friend bool operator==(const CefRefPtr &a, const CefRefPtr &b) { return a.m_ptr == b.m_ptr; }
    friend bool operator!=(const CefRefPtr &a, const CefRefPtr &b) { return a.m_ptr != b.m_ptr; }
    friend bool operator==(const CefRefPtr &a, std::nullptr_t) { return a.m_ptr == nullptr; }
    friend bool operator!=(const CefRefPtr &a, std::nullptr_t) { return a.m_ptr != nullptr; }

private:
    T *m_ptr = nullptr;
};

// Text crossing the runtime boundary; UTF-8 inside.
class CefString
{
public:
    CefString() = default;
    CefString(const std::string &utf8) : m_utf8(utf8) {}
    CefString(std::string &&utf8) : m_utf8(std::move(utf8)) {}
    // A null pointer becomes an empty string, as std::string must not be built from null.
    CefString(const char *utf8) : m_utf8(utf8 ? utf8 : "") {}
    CefString(const std::u16string &utf16);

    std::string ToString() const { return m_utf8; }
    std::u16string ToString16() const;
    // Returns a reference without copying, valid only while this string lives and is not changed;
    // ToString gives an independent copy.
    const std::string &utf8() const { return m_utf8; }
    bool empty() const { return m_utf8.empty(); }
    // Counts UTF-8 bytes, not characters: a euro sign gives 3.
    std::size_t length() const { return m_utf8.size(); }
    void clear() { m_utf8.clear(); }

    friend bool operator==(const CefString &a, const CefString &b) { return a.m_utf8 == b.m_utf8; }
    friend bool operator!=(const CefString &a, const CefString &b) { return a.m_utf8 != b.m_utf8; }
    // Orders by bytes and so respects case: in a CefStringMultimap "Cookie" and "cookie" are
    // different keys.
    friend bool operator<(const CefString &a, const CefString &b) { return a.m_utf8 < b.m_utf8; }

private:
    std::string m_utf8;
};

using CefStringMultimap = std::multimap<CefString, CefString>;

struct CefRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct CefSize
{
    int width = 0;
    int height = 0;
};

// Native window handle (an X11 window id on Linux; the value of WId).
using CefWindowHandle = unsigned long;

enum CefThreadId {
    TID_UI,  // the application's (Qt) main thread
    TID_IO,  // the runtime's network thread: resource requests and response filters
};

// True when called on the given runtime thread.
bool CefCurrentlyOn(CefThreadId threadId);

enum CefProcessId {
    PID_BROWSER,
    PID_RENDERER,
};

// DEBUG and VERBOSE share the value 1, so a switch cannot have a case for both. DISABLE lies above
// FATAL, while DEFAULT compares lower than the real levels.
enum cef_log_severity_t {
    LOGSEVERITY_DEFAULT = 0,
    LOGSEVERITY_VERBOSE = 1,
    LOGSEVERITY_DEBUG = LOGSEVERITY_VERBOSE,
    LOGSEVERITY_INFO = 2,
    LOGSEVERITY_WARNING = 3,
    LOGSEVERITY_ERROR = 4,
    LOGSEVERITY_FATAL = 5,
    LOGSEVERITY_DISABLE = 99,
};

// Zero is RV_CANCEL, so a zero-initialized value blocks rather than continues.
enum cef_return_value_t {
    RV_CANCEL = 0,
    RV_CONTINUE,
    RV_CONTINUE_ASYNC,
};

enum cef_urlrequest_status_t {
    UR_UNKNOWN = 0,
    UR_SUCCESS,
    UR_IO_PENDING,
    UR_CANCELED,
    UR_FAILED,
};

// Resource types of requests; the numbers are Chromium's.
enum cef_resource_type_t {
    RT_MAIN_FRAME = 0,
    RT_SUB_FRAME,
    RT_STYLESHEET,
    RT_SCRIPT,
    RT_IMAGE,
    RT_FONT_RESOURCE,
    RT_SUB_RESOURCE,
    RT_OBJECT,
    RT_MEDIA,
    RT_WORKER,
    RT_SHARED_WORKER,
    RT_PREFETCH,
    RT_FAVICON,
    RT_XHR,
    RT_PING,
    RT_SERVICE_WORKER,
    RT_CSP_REPORT,
    RT_PLUGIN_RESOURCE,
    // Set explicitly because 18 is skipped: RT_PLUGIN_RESOURCE is 17 by counting, this is 19 and
    // the next is 20.
    RT_NAVIGATION_PRELOAD_MAIN_FRAME = 19,
    RT_NAVIGATION_PRELOAD_SUB_FRAME,
};

// Transition types of navigations (the core values; qualifiers are or-ed in).
enum cef_transition_type_t {
    TT_LINK = 0,
    TT_EXPLICIT = 1,
    TT_AUTO_SUBFRAME = 3,
    TT_MANUAL_SUBFRAME = 4,
    TT_FORM_SUBMIT = 7,
    TT_RELOAD = 8,
    // Separates the core value from the qualifiers: 0x10000001 & 0xFF gives 1, TT_EXPLICIT, with
    // TT_CHAIN_START_FLAG masked off. Comparing an unmasked value with a core type fails once a
    // qualifier is set.
    TT_SOURCE_MASK = 0xFF,
    TT_BLOCKED_FLAG = 0x00800000,
    TT_FORWARD_BACK_FLAG = 0x01000000,
    TT_DIRECT_LOAD_FLAG = 0x02000000,
    TT_CHAIN_START_FLAG = 0x10000000,
    TT_CHAIN_END_FLAG = 0x20000000,
    TT_CLIENT_REDIRECT_FLAG = 0x40000000,
    // Does not fit a signed 32-bit int, so keep combined values in an unsigned or wider type.
    TT_SERVER_REDIRECT_FLAG = 0x80000000,
};

// Counted from 0 to 9 (WOD_NEW_POPUP is 5); inserting an enumerator in the middle would renumber
// those after it.
enum cef_window_open_disposition_t {
    WOD_UNKNOWN = 0,
    WOD_CURRENT_TAB,
    WOD_SINGLETON_TAB,
    WOD_NEW_FOREGROUND_TAB,
    WOD_NEW_BACKGROUND_TAB,
    WOD_NEW_POPUP,
    WOD_NEW_WINDOW,
    WOD_SAVE_TO_DISK,
    WOD_OFF_THE_RECORD,
    WOD_IGNORE_ACTION,
};

// Network error codes (Chromium's net error numbers).
enum cef_errorcode_t {
    ERR_NONE = 0,
    ERR_FAILED = -2,
    ERR_ABORTED = -3,
    ERR_INVALID_ARGUMENT = -4,
    ERR_FILE_NOT_FOUND = -6,
    ERR_TIMED_OUT = -7,
    ERR_ACCESS_DENIED = -10,
    ERR_CONNECTION_CLOSED = -100,
    ERR_CONNECTION_RESET = -101,
    ERR_CONNECTION_REFUSED = -102,
    ERR_CONNECTION_ABORTED = -103,
    ERR_CONNECTION_FAILED = -104,
    ERR_NAME_NOT_RESOLVED = -105,
    ERR_INTERNET_DISCONNECTED = -106,
    ERR_ADDRESS_UNREACHABLE = -109,
    ERR_CERT_COMMON_NAME_INVALID = -200,
    ERR_CERT_DATE_INVALID = -201,
    ERR_CERT_AUTHORITY_INVALID = -202,
    ERR_INVALID_URL = -300,
    ERR_UNKNOWN_URL_SCHEME = -302,
    ERR_EMPTY_RESPONSE = -324,
    ERR_INVALID_RESPONSE = -320,
    ERR_HTTP_RESPONSE_CODE_FAILURE = -379,
};

// There is no enumerator for a normal exit, and zero already means an abnormal one.
enum cef_termination_status_t {
    TS_ABNORMAL_TERMINATION,
    TS_PROCESS_WAS_KILLED,
    TS_PROCESS_CRASHED,
    TS_PROCESS_OOM,
};

enum cef_cursor_type_t {
    CT_POINTER = 0,
    CT_CROSS,
    CT_HAND,
    CT_IBEAM,
    CT_WAIT,
    CT_HELP,
};
