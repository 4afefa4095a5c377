#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

// The process-wide object of a service class, registered by whoever makes it (app::AppContext,
// app::Desktop): a service derives from RegisteredInstance<Service>.
template <class T>
class RegisteredInstance {
public:
    // Throws before the object is made rather than handing out nothing.
    static T &instance()
    {
        if (!_instance)
            throw std::logic_error(className() + " is made at start-up");
        return *_instance;
    }

    // Set by whoever makes the process-wide one; the object clears it when it goes.
    static void setInstance(T *made) { _instance = made; }

protected:
    RegisteredInstance() = default;

    // An older object going leaves the one registered after it in place.
    ~RegisteredInstance()
    {
        if (_instance && static_cast<RegisteredInstance *>(_instance) == this)
            _instance = nullptr;
    }

    static inline T *_instance = nullptr;

private:
    static std::string className()
    {
        int status = 0;
        const std::unique_ptr<char, decltype(&std::free)> name(
            abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status), &std::free);
        return status == 0 ? std::string(name.get()) : std::string(typeid(T).name());
    }
};
