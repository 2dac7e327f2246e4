#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vb
{

// Standard run-time error numbers the system relies on.
namespace err
{
constexpr int32_t InvalidProcedureCall = 5;
constexpr int32_t Overflow = 6;
constexpr int32_t OutOfMemory = 7;
constexpr int32_t SubscriptOutOfRange = 9;
constexpr int32_t DivisionByZero = 11;
constexpr int32_t UserInterrupt = 18;
constexpr int32_t TypeMismatch = 13;
constexpr int32_t BadFileNameOrNumber = 52;
constexpr int32_t FileNotFound = 53;
constexpr int32_t FileAlreadyOpen = 55;
constexpr int32_t DeviceIoError = 57;
constexpr int32_t DiskFull = 61;
constexpr int32_t InputPastEndOfFile = 62;
constexpr int32_t DeviceUnavailable = 68;
constexpr int32_t PermissionDenied = 70;
constexpr int32_t PathFileAccessError = 75;
constexpr int32_t PathNotFound = 76;
constexpr int32_t ObjectNotSet = 91;
constexpr int32_t InvalidUseOfNull = 94;
constexpr int32_t ObjectRequired = 424;
constexpr int32_t DuplicateKey = 457;
constexpr int32_t InvalidKey = 1001;
constexpr int32_t TreeHashKeyMissing = 10781;
// Every database provider error carries this number; SQLSTATE and native code go into the text.
constexpr int32_t Provider = -2147467259;
} // namespace err

// The standard description of a run-time error number ("" when it has none).
std::string standardDescription(int32_t number);

// A run-time error: what VB raised and an operation traps at its own boundary.
struct VbError : std::exception
{
    int32_t number = 0;
    std::string description;
    std::string source;

    VbError() = default;
    explicit VbError(int32_t number); // standard description
    VbError(int32_t number, std::string description, std::string source = {});
    const char* what() const noexcept override { return description.c_str(); }
};

[[noreturn]] void raiseError(int32_t number);
[[noreturn]] void raiseError(int32_t number, std::string description);

// A callable passed on without a copy, for calls that only run it before they return: a lambda with
// many captures would otherwise cost a std::function its allocation on every call.
template <class Signature> class CallableRef;
template <class R, class... Args> class CallableRef<R(Args...)>
{
  public:
    template <class F,
              class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, CallableRef> &&
                                       !std::is_function_v<std::remove_reference_t<F>>>>
    CallableRef(F&& f) noexcept
        : m_object(const_cast<void*>(static_cast<const void*>(std::addressof(f))))
        , m_call(&callObject<std::remove_reference_t<F>>)
    {
    }
    CallableRef(R (*f)(Args...)) noexcept
        : m_function(f)
        , m_call(&callFunction)
    {
    }
    R operator()(Args... args) const { return m_call(*this, std::forward<Args>(args)...); }

  private:
    template <class F> static R callObject(const CallableRef& self, Args... args)
    {
        return (*static_cast<F*>(self.m_object))(std::forward<Args>(args)...);
    }
    static R callFunction(const CallableRef& self, Args... args)
    {
        return self.m_function(std::forward<Args>(args)...);
    }

    union {
        void* m_object;
        R (*m_function)(Args...);
    };
    R (*m_call)(const CallableRef&, Args...);
};

// Runs fn; on VbError or std::exception hands (number, description) to onError and returns false.
// std::bad_alloc maps to 7, std::out_of_range to 9, anything else to 5.
bool trap(CallableRef<void()> fn, CallableRef<void(int32_t, const std::string&)> onError);

} // namespace vb
