/*
 * Ties together the failure kinds, their names, their exception types and errno values. An errno
 * is mapped to a kind, the kind picks the exception type to throw, and DescribeException turns a
 * stored exception back into text with the kind's name. A new kind needs its case in both KindName
 * and Raise.
 */
#include "platform/core/failure.h"

#include <cerrno>
#include <cstring>

namespace Quillfen::Boot::Platform {

std::string_view KindName(FailureKind kind) {
    switch (kind) {
        case FailureKind::InputOutput:
            return "InputOutputFailure";
        case FailureKind::AccessDenied:
            return "AccessDeniedFailure";
        case FailureKind::InvalidArgument:
            return "InvalidArgumentFailure";
        case FailureKind::InvalidOperation:
            return "InvalidOperationFailure";
        case FailureKind::NotSupported:
            return "NotSupportedFailure";
        case FailureKind::BadModule:
            return "BadModuleFailure";
        case FailureKind::TypeLoad:
            return "TypeLoadFailure";
        case FailureKind::Invocation:
            return "InvocationFailure";
    }
    // Reached only by a value outside the enumerators, since each of them has a case above.
    return "Failure";
}

// Throws the kind's own type where a case names one, so that a handler for, say,
// InvalidOperationFailure also catches what is raised here by kind.
void Raise(FailureKind kind, const std::string& message) {
    switch (kind) {
        case FailureKind::InputOutput:
            throw InputOutputFailure(message);
        case FailureKind::AccessDenied:
            throw AccessDeniedFailure(message);
        case FailureKind::InvalidArgument:
            throw InvalidArgumentFailure(message);
        case FailureKind::InvalidOperation:
            throw InvalidOperationFailure(message);
        case FailureKind::NotSupported:
            throw NotSupportedFailure(message);
        case FailureKind::BadModule:
            throw BadModuleFailure(message);
        // The type-load and invocation failures carry more than a message (hot_code.h); raised
        // by kind alone they are plain failures of that kind.
        case FailureKind::TypeLoad:
        case FailureKind::Invocation:
            break;
    }
    throw Failure(kind, message);
}

FailureKind KindFromErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return FailureKind::AccessDenied;
        case ENOTSUP:
            return FailureKind::NotSupported;
        // A missing file (ENOENT) lands here, as does any other value not listed above.
        default:
            return FailureKind::InputOutput;
    }
}

void RaiseErrno(int error, const std::string& what) {
    Raise(KindFromErrno(error), what + ": " + std::strerror(error));
}

// Rethrowing is how the stored exception's type is found, so `error` must not be null. Failure is
// caught first because it is itself a std::exception, and the later handler would drop its kind.
std::string DescribeException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        return std::string(failure.KindText()) + ": " + failure.what();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "unknown fault";
    }
}

}  // namespace Quillfen::Boot::Platform
