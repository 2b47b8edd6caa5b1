// Something that completes on its own across frames (an HTTP request, a worker task) and that a
// routine can wait for. Its state is read on the main thread.
#pragma once

namespace Quillfen::Boot::Platform {

class AsyncOperation {
public:
    virtual ~AsyncOperation() = default;
    virtual bool IsDone() const = 0;
};

}  // namespace Quillfen::Boot::Platform
