// Failure kinds of the platform layer. Exceptions are the platform's failure channel only: the
// subsystems catch them where their rules say and turn them into texts that quote the kind's short
// name (KindName), never a namespace.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace Quillfen::Boot::Platform {

enum class FailureKind {
    InputOutput,  // a missing file or folder among them
    AccessDenied,
    InvalidArgument,  // the JSON reader's report of malformed text among them
    InvalidOperation,
    NotSupported,
    BadModule,   // a hot code module the runtime refuses to load
    TypeLoad,    // some of a hot code module's types cannot be loaded
    Invocation,  // a fault raised inside a hot code module's function
};

// The one table of short kind names used by every message that quotes a kind.
std::string_view KindName(FailureKind kind);

class Failure : public std::runtime_error {
public:
    Failure(FailureKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    FailureKind Kind() const noexcept { return kind_; }
    std::string_view KindText() const { return KindName(kind_); }

private:
    FailureKind kind_;
};

template <FailureKind K>
class FailureOf : public Failure {
public:
    explicit FailureOf(const std::string& message) : Failure(K, message) {}
};

using InputOutputFailure = FailureOf<FailureKind::InputOutput>;
using AccessDeniedFailure = FailureOf<FailureKind::AccessDenied>;
using InvalidArgumentFailure = FailureOf<FailureKind::InvalidArgument>;
using InvalidOperationFailure = FailureOf<FailureKind::InvalidOperation>;
using NotSupportedFailure = FailureOf<FailureKind::NotSupported>;
using BadModuleFailure = FailureOf<FailureKind::BadModule>;

// Raises the failure of the given kind.
[[noreturn]] void Raise(FailureKind kind, const std::string& message);

// Maps an errno value to a failure kind; the one place where errno meets the failure kinds.
FailureKind KindFromErrno(int error);

// Raises the failure for errno `error`, with "<what>: <strerror>" as its message.
[[noreturn]] void RaiseErrno(int error, const std::string& what);

// Describes any exception for the log's exception level: "<kind>: <message>" for platform
// failures, the message alone for anything else.
std::string DescribeException(std::exception_ptr error);

}  // namespace Quillfen::Boot::Platform
