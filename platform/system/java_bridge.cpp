#include "platform/system/java_bridge.h"

#include <jni.h>

#include <vector>

#include "build_settings.h"
#include "platform/core/failure.h"
#include "platform/core/text.h"

namespace Quillfen::Boot::Platform {

struct JavaBridgeAccess {
    template <class Tag>
    static jobject Get(const JavaReference<Tag>& reference) {
        return static_cast<jobject>(reference.handle_);
    }
    template <class Tag>
    static void Set(JavaReference<Tag>& reference, jobject handle) {
        reference.handle_ = handle;
    }
};

namespace {

JavaVM* handedOverVm = nullptr;
// The app's class loader, a global reference of the bridge's own for as long as the VM is handed
// over (not counted among the live references, which count what operations obtain).
jobject appClassLoader = nullptr;
std::int64_t liveReferences = 0;

constexpr jint JavaModifierPublic = 0x0001;  // java.lang.reflect.Modifier.PUBLIC
constexpr jint JavaModifierStatic = 0x0008;  // java.lang.reflect.Modifier.STATIC

// Detaches a thread that the bridge attached, when that thread ends.
struct ThreadAttachment {
    JavaVM* vm = nullptr;
    ~ThreadAttachment() {
        if (vm) vm->DetachCurrentThread();
    }
};
thread_local ThreadAttachment threadAttachment;

JNIEnv* CurrentEnv() {
    JavaVM* vm = handedOverVm;
    if (!vm) throw InvalidOperationFailure("No Java VM has been handed to the bridge.");
    JNIEnv* env = nullptr;
    jint status = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    if (status == JNI_EDETACHED) {
#if defined(__ANDROID__)
        status = vm->AttachCurrentThread(&env, nullptr);
#else
        status = vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
#endif
        if (status == JNI_OK) threadAttachment.vm = vm;
    }
    if (status != JNI_OK || !env)
        throw InvalidOperationFailure("The Java VM refused this thread (JNI status " +
                                      std::to_string(status) + ").");
    return env;
}

// A local reference of the bridge's own, deleted when it goes out of scope, on every path.
class Local {
public:
    Local() = default;
    Local(JNIEnv* env, jobject reference) : env_(env), reference_(reference) {
        if (reference_) ++liveReferences;
    }
    Local(Local&& other) noexcept : env_(other.env_), reference_(std::exchange(other.reference_, nullptr)) {}
    Local& operator=(Local&& other) noexcept {
        if (this != &other) {
            Reset();
            env_ = other.env_;
            reference_ = std::exchange(other.reference_, nullptr);
        }
        return *this;
    }
    Local(const Local&) = delete;
    Local& operator=(const Local&) = delete;
    ~Local() { Reset(); }

    jobject Get() const { return reference_; }
    template <class T>
    T As() const {
        return static_cast<T>(reference_);
    }
    bool IsNull() const { return reference_ == nullptr; }

private:
    void Reset() {
        if (reference_) {
            env_->DeleteLocalRef(reference_);
            --liveReferences;
            reference_ = nullptr;
        }
    }

    JNIEnv* env_ = nullptr;
    jobject reference_ = nullptr;
};

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Java's String wants UTF-16; JNI's own "UTF" functions use a modified form that differs for NUL
// and for characters outside the basic plane, so texts always cross as UTF-16.
std::u16string Utf8ToUtf16(std::string_view text) {
    if (!IsWellFormedUtf8(text)) throw InvalidArgumentFailure("A text for Java is not well-formed UTF-8.");
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        char32_t c;
        std::size_t length;
        if (byte < 0x80) {
            c = byte;
            length = 1;
        } else if (byte < 0xE0) {
            c = byte & 0x1F;
            length = 2;
        } else if (byte < 0xF0) {
            c = byte & 0x0F;
            length = 3;
        } else {
            c = byte & 0x07;
            length = 4;
        }
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string ReadJavaString(JNIEnv* env, jstring text) {
    jsize length = env->GetStringLength(text);
    std::u16string units(static_cast<std::size_t>(length), u'\0');
    static_assert(sizeof(jchar) == sizeof(char16_t));
    env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
    return Utf16ToUtf8(units);
}

// Best effort while an exception is being turned into a failure: a second exception raised by
// these reads is cleared and the description falls back to what is known.
std::optional<std::string> DescribeQuietly(JNIEnv* env, jobject target, const char* method) {
    Local type(env, env->GetObjectClass(target));
    jmethodID id = env->GetMethodID(type.As<jclass>(), method, "()Ljava/lang/String;");
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return std::nullopt;
    }
    Local text(env, env->CallObjectMethod(target, id));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return std::nullopt;
    }
    if (text.IsNull()) return std::nullopt;
    return ReadJavaString(env, text.As<jstring>());
}

// Clears a pending Java exception and raises it as a JavaFailure.
void RaiseIfPending(JNIEnv* env) {
    if (!env->ExceptionCheck()) return;
    Local thrown(env, env->ExceptionOccurred());
    env->ExceptionClear();
    std::string kind = "Throwable";
    std::string message;
    if (!thrown.IsNull()) {
        Local type(env, env->GetObjectClass(thrown.Get()));
        if (auto simple = DescribeQuietly(env, type.Get(), "getSimpleName"); simple && !simple->empty()) {
            kind = *simple;
        } else if (auto full = DescribeQuietly(env, type.Get(), "getName"); full && !full->empty()) {
            kind = full->substr(full->rfind('.') + 1);
        }
        message = DescribeQuietly(env, thrown.Get(), "getMessage").value_or("");
    }
    throw JavaFailure(kind, message);
}

Local Checked(JNIEnv* env, jobject reference) {
    Local local(env, reference);
    RaiseIfPending(env);
    return local;
}

jmethodID MethodId(JNIEnv* env, jobject target, const char* name, const char* signature) {
    Local type = Checked(env, env->GetObjectClass(target));
    jmethodID id = env->GetMethodID(type.As<jclass>(), name, signature);
    RaiseIfPending(env);
    return id;
}

// Calls of the reflection API, which the bridge uses to find members by name and arguments.
Local ObjectCall(JNIEnv* env, jobject target, const char* name, const char* signature) {
    jmethodID id = MethodId(env, target, name, signature);
    return Checked(env, env->CallObjectMethod(target, id));
}

jint IntCall(JNIEnv* env, jobject target, const char* name) {
    jmethodID id = MethodId(env, target, name, "()I");
    jint value = env->CallIntMethod(target, id);
    RaiseIfPending(env);
    return value;
}

bool BooleanCall(JNIEnv* env, jobject target, const char* name) {
    jmethodID id = MethodId(env, target, name, "()Z");
    jboolean value = env->CallBooleanMethod(target, id);
    RaiseIfPending(env);
    return value == JNI_TRUE;
}

std::string StringCall(JNIEnv* env, jobject target, const char* name) {
    Local text = ObjectCall(env, target, name, "()Ljava/lang/String;");
    return text.IsNull() ? std::string() : ReadJavaString(env, text.As<jstring>());
}

Local NewJavaString(JNIEnv* env, std::string_view text) {
    std::u16string units = Utf8ToUtf16(text);
    static_assert(sizeof(jchar) == sizeof(char16_t));
    return Checked(
        env, env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size())));
}

std::string ClassName(JNIEnv* env, jobject type) {
    return StringCall(env, type, "getName");
}

// A class by JNI's own lookup: the system's classes from any thread, the app's only from a thread
// that Java called into (or on a desktop JVM).
Local FindLocalClass(JNIEnv* env, std::string_view name) {
    std::string internal(name);
    for (char& c : internal)
        if (c == '.') c = '/';
    return Checked(env, env->FindClass(internal.c_str()));
}

// A class of the app: through the app's class loader when one was handed over (initialized, as
// JNI's lookup initializes it), else by JNI's lookup.
Local FindAppClass(JNIEnv* env, std::string_view name) {
    if (!appClassLoader) return FindLocalClass(env, name);
    Local classType = FindLocalClass(env, "java.lang.Class");
    jmethodID forName = env->GetStaticMethodID(
        classType.As<jclass>(), "forName", "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;");
    RaiseIfPending(env);
    Local text = NewJavaString(env, name);
    return Checked(env, env->CallStaticObjectMethod(classType.As<jclass>(), forName, text.Get(), JNI_TRUE,
                                                    appClassLoader));
}

// Boolean.TYPE and Integer.TYPE: the classes of the primitive parameters and results.
Local PrimitiveClass(JNIEnv* env, const char* boxName) {
    Local box = FindLocalClass(env, boxName);
    jfieldID id = env->GetStaticFieldID(box.As<jclass>(), "TYPE", "Ljava/lang/Class;");
    RaiseIfPending(env);
    return Checked(env, env->GetStaticObjectField(box.As<jclass>(), id));
}

template <class Tag>
JavaReference<Tag> HandOut(JNIEnv* env, const Local& local) {
    JavaReference<Tag> reference;
    if (local.IsNull()) return reference;
    jobject global = env->NewGlobalRef(local.Get());
    RaiseIfPending(env);
    if (!global) throw InvalidOperationFailure("The Java VM could not keep a reference.");
    ++liveReferences;
    JavaBridgeAccess::Set(reference, global);
    return reference;
}

template <class Tag>
void ReleaseReference(JavaReference<Tag>& reference) {
    jobject global = JavaBridgeAccess::Get(reference);
    if (!global) return;
    JNIEnv* env = CurrentEnv();
    env->DeleteGlobalRef(global);
    --liveReferences;
    JavaBridgeAccess::Set(reference, nullptr);
}

enum class Result { Boolean, Integer, Text, Object, Construction };

std::string_view ResultName(Result result) {
    switch (result) {
        case Result::Boolean:
            return "boolean";
        case Result::Integer:
            return "int";
        case Result::Text:
            return "java.lang.String";
        case Result::Object:
            return "an object";
        case Result::Construction:
            return "a new object";
    }
    return "";
}

// The classes that decide whether a member fits the arguments and the wanted result.
struct MatchClasses {
    Local booleanType;
    Local intType;
    Local stringType;
};

bool IsPrimitive(JNIEnv* env, jobject type) {
    return BooleanCall(env, type, "isPrimitive");
}

bool Accepts(JNIEnv* env, const MatchClasses& classes, jobject parameter, const JavaArgument& argument) {
    switch (argument.Kind()) {
        case JavaArgument::Type::Boolean:
            return env->IsSameObject(parameter, classes.booleanType.Get());
        case JavaArgument::Type::Integer:
            return env->IsSameObject(parameter, classes.intType.Get());
        case JavaArgument::Type::Text:
            return env->IsAssignableFrom(classes.stringType.As<jclass>(), static_cast<jclass>(parameter));
        case JavaArgument::Type::Object: {
            if (IsPrimitive(env, parameter)) return false;
            jobject value = JavaBridgeAccess::Get(argument.Object());
            return !value || env->IsInstanceOf(value, static_cast<jclass>(parameter));
        }
    }
    return false;
}

bool Gives(JNIEnv* env, const MatchClasses& classes, jobject returned, Result result) {
    switch (result) {
        case Result::Boolean:
            return env->IsSameObject(returned, classes.booleanType.Get());
        case Result::Integer:
            return env->IsSameObject(returned, classes.intType.Get());
        case Result::Text:
            return env->IsSameObject(returned, classes.stringType.Get());
        case Result::Object:
            return !IsPrimitive(env, returned);  // void counts as primitive
        case Result::Construction:
            return true;
    }
    return false;
}

std::string ArgumentName(JNIEnv* env, const JavaArgument& argument) {
    switch (argument.Kind()) {
        case JavaArgument::Type::Boolean:
            return "boolean";
        case JavaArgument::Type::Integer:
            return "int";
        case JavaArgument::Type::Text:
            return "java.lang.String";
        case JavaArgument::Type::Object: {
            jobject value = JavaBridgeAccess::Get(argument.Object());
            if (!value) return "null";
            Local type = Checked(env, env->GetObjectClass(value));
            return ClassName(env, type.Get());
        }
    }
    return "";
}

// Finds the one public member of `type` named `name` (a constructor for Result::Construction)
// whose parameters take `args` and whose result is `result`, as Java's own lookup would.
jmethodID Resolve(JNIEnv* env, jclass type, std::string_view name, bool isStatic, JavaArguments args,
                  Result result) {
    const bool construction = result == Result::Construction;
    MatchClasses classes{PrimitiveClass(env, "java.lang.Boolean"), PrimitiveClass(env, "java.lang.Integer"),
                         FindLocalClass(env, "java.lang.String")};
    // Methods: the public ones of the class and its ancestors, then the others the class declares
    // (the public ones among those are in the first list already).
    std::vector<Local> lists;
    if (construction) {
        lists.push_back(ObjectCall(env, type, "getConstructors", "()[Ljava/lang/reflect/Constructor;"));
    } else {
        lists.push_back(ObjectCall(env, type, "getMethods", "()[Ljava/lang/reflect/Method;"));
        lists.push_back(ObjectCall(env, type, "getDeclaredMethods", "()[Ljava/lang/reflect/Method;"));
    }
    jmethodID found = nullptr;
    int matches = 0;
    for (std::size_t list = 0; list < lists.size(); ++list) {
        const jsize count = env->GetArrayLength(lists[list].As<jobjectArray>());
        for (jsize i = 0; i < count; ++i) {
            Local member = Checked(env, env->GetObjectArrayElement(lists[list].As<jobjectArray>(), i));
            if (!construction) {
                if (StringCall(env, member.Get(), "getName") != name) continue;
                // A compiler-made bridge repeats a method with a wider result; the method itself counts.
                if (BooleanCall(env, member.Get(), "isBridge")) continue;
                const jint modifiers = IntCall(env, member.Get(), "getModifiers");
                if (list > 0 && (modifiers & JavaModifierPublic) != 0) continue;
                bool memberStatic = (modifiers & JavaModifierStatic) != 0;
                if (memberStatic != isStatic) continue;
            }
            Local parameters = ObjectCall(env, member.Get(), "getParameterTypes", "()[Ljava/lang/Class;");
            if (env->GetArrayLength(parameters.As<jobjectArray>()) != static_cast<jsize>(args.size()))
                continue;
            bool fits = true;
            jsize index = 0;
            for (const JavaArgument& argument : args) {
                Local parameter =
                    Checked(env, env->GetObjectArrayElement(parameters.As<jobjectArray>(), index++));
                if (!Accepts(env, classes, parameter.Get(), argument)) {
                    fits = false;
                    break;
                }
            }
            if (!fits) continue;
            if (!construction) {
                Local returned = ObjectCall(env, member.Get(), "getReturnType", "()Ljava/lang/Class;");
                if (!Gives(env, classes, returned.Get(), result)) continue;
            }
            found = env->FromReflectedMethod(member.Get());
            RaiseIfPending(env);
            ++matches;
        }
    }
    if (matches == 1) return found;

    std::string described = ClassName(env, type);
    if (!construction) {
        described += '.';
        described += name;
    }
    described += '(';
    bool first = true;
    for (const JavaArgument& argument : args) {
        if (!first) described += ", ";
        described += ArgumentName(env, argument);
        first = false;
    }
    described += ")";
    if (!construction) described += " giving " + std::string(ResultName(result));
    if (matches == 0) throw JavaFailure("NoSuchMethodException", described);
    throw InvalidArgumentFailure("More than one Java member fits " + described + ".");
}

// The JNI values of the arguments; the Java strings made for texts live as long as this does.
struct PreparedArguments {
    std::vector<jvalue> values;
    std::vector<Local> texts;
};

PreparedArguments Prepare(JNIEnv* env, JavaArguments args) {
    PreparedArguments prepared;
    prepared.texts.reserve(args.size());
    for (const JavaArgument& argument : args) {
        jvalue value{};
        switch (argument.Kind()) {
            case JavaArgument::Type::Boolean:
                value.z = argument.Boolean() ? JNI_TRUE : JNI_FALSE;
                break;
            case JavaArgument::Type::Integer:
                value.i = argument.Integer();
                break;
            case JavaArgument::Type::Text:
                prepared.texts.push_back(NewJavaString(env, argument.Text()));
                value.l = prepared.texts.back().Get();
                break;
            case JavaArgument::Type::Object:
                value.l = JavaBridgeAccess::Get(argument.Object());
                break;
        }
        prepared.values.push_back(value);
    }
    return prepared;
}

struct Outcome {
    bool boolean = false;
    std::int32_t integer = 0;
    Local object;
};

// One call: `target` is the class for a static call and the object for an instance call.
Outcome Call(JNIEnv* env, jobject target, bool isStatic, std::string_view method, JavaArguments args,
             Result result) {
    if (!target)
        throw InvalidArgumentFailure("The Java method " + std::string(method) +
                                     " was called on a null reference.");
    Local ownType;
    jclass type = static_cast<jclass>(target);
    if (!isStatic) {
        ownType = Checked(env, env->GetObjectClass(target));
        type = ownType.As<jclass>();
    }
    jmethodID id = Resolve(env, type, method, isStatic, args, result);
    PreparedArguments prepared = Prepare(env, args);
    const jvalue* values = prepared.values.data();
    Outcome outcome;
    switch (result) {
        case Result::Boolean:
            outcome.boolean = (isStatic ? env->CallStaticBooleanMethodA(type, id, values)
                                        : env->CallBooleanMethodA(target, id, values)) == JNI_TRUE;
            break;
        case Result::Integer:
            outcome.integer = isStatic ? env->CallStaticIntMethodA(type, id, values)
                                       : env->CallIntMethodA(target, id, values);
            break;
        case Result::Text:
        case Result::Object:
            outcome.object = Local(env, isStatic ? env->CallStaticObjectMethodA(type, id, values)
                                                 : env->CallObjectMethodA(target, id, values));
            break;
        case Result::Construction:
            break;
    }
    RaiseIfPending(env);
    return outcome;
}

std::optional<std::string> TextOf(JNIEnv* env, const Local& text) {
    if (text.IsNull()) return std::nullopt;
    return ReadJavaString(env, text.As<jstring>());
}

}  // namespace

namespace JavaBridge {

void Attach(JavaVm* vm, JavaHandle classLoader) {
    // The loader held so far goes back to the VM it came from.
    if (appClassLoader) {
        try {
            CurrentEnv()->DeleteGlobalRef(appClassLoader);
        } catch (const Failure&) {
            // The old VM refused this thread: the reference goes with that VM.
        }
        appClassLoader = nullptr;
    }
    handedOverVm = vm;
    if (!vm || !classLoader) return;
    JNIEnv* env = CurrentEnv();
    appClassLoader = env->NewGlobalRef(classLoader);
    if (!appClassLoader) throw InvalidOperationFailure("The Java VM could not keep the app's class loader.");
}

void ReleaseQuietly(void* handle) noexcept {
    if (!handle || !handedOverVm) return;
    try {
        CurrentEnv()->DeleteGlobalRef(static_cast<jobject>(handle));
        --liveReferences;
    } catch (...) {
        // Left counted: LiveReferences shows it.
    }
}

std::string_view PlayerClass() {
    return QUILLFEN_JAVA_PLAYER_CLASS;
}
std::string_view PlayerActivityField() {
    return QUILLFEN_JAVA_ACTIVITY_FIELD;
}

JavaClass FindClass(std::string_view name) {
    JNIEnv* env = CurrentEnv();
    Local type = FindAppClass(env, name);
    return HandOut<JavaClassTag>(env, type);
}

JavaObject GetStaticObjectField(const JavaClass& type, std::string_view field) {
    JNIEnv* env = CurrentEnv();
    jobject owner = JavaBridgeAccess::Get(type);
    if (!owner)
        throw InvalidArgumentFailure("The Java field " + std::string(field) + " was read from a null class.");
    Local name = NewJavaString(env, field);
    Local reflected = [&] {
        jmethodID getField =
            MethodId(env, owner, "getField", "(Ljava/lang/String;)Ljava/lang/reflect/Field;");
        return Checked(env, env->CallObjectMethod(owner, getField, name.Get()));
    }();
    bool isStatic = (IntCall(env, reflected.Get(), "getModifiers") & JavaModifierStatic) != 0;
    Local fieldType = ObjectCall(env, reflected.Get(), "getType", "()Ljava/lang/Class;");
    if (!isStatic || IsPrimitive(env, fieldType.Get()))
        throw JavaFailure(
            "NoSuchFieldException",
            std::string(field) + " is not a static reference field of " + ClassName(env, owner));
    jfieldID id = env->FromReflectedField(reflected.Get());
    RaiseIfPending(env);
    Local value = Checked(env, env->GetStaticObjectField(static_cast<jclass>(owner), id));
    return HandOut<JavaObjectTag>(env, value);
}

JavaObject NewObject(std::string_view className, JavaArguments args) {
    JNIEnv* env = CurrentEnv();
    Local type = FindAppClass(env, className);
    jmethodID id = Resolve(env, type.As<jclass>(), "<init>", false, args, Result::Construction);
    PreparedArguments prepared = Prepare(env, args);
    Local made = Checked(env, env->NewObjectA(type.As<jclass>(), id, prepared.values.data()));
    return HandOut<JavaObjectTag>(env, made);
}

bool CallStaticBoolean(const JavaClass& type, std::string_view method, JavaArguments args) {
    return Call(CurrentEnv(), JavaBridgeAccess::Get(type), true, method, args, Result::Boolean).boolean;
}

std::int32_t CallStaticInt(const JavaClass& type, std::string_view method, JavaArguments args) {
    return Call(CurrentEnv(), JavaBridgeAccess::Get(type), true, method, args, Result::Integer).integer;
}

std::optional<std::string> CallStaticString(const JavaClass& type, std::string_view method,
                                            JavaArguments args) {
    JNIEnv* env = CurrentEnv();
    return TextOf(env, Call(env, JavaBridgeAccess::Get(type), true, method, args, Result::Text).object);
}

JavaObject CallStaticObject(const JavaClass& type, std::string_view method, JavaArguments args) {
    JNIEnv* env = CurrentEnv();
    return HandOut<JavaObjectTag>(
        env, Call(env, JavaBridgeAccess::Get(type), true, method, args, Result::Object).object);
}

bool CallBoolean(const JavaObject& target, std::string_view method, JavaArguments args) {
    return Call(CurrentEnv(), JavaBridgeAccess::Get(target), false, method, args, Result::Boolean).boolean;
}

std::int32_t CallInt(const JavaObject& target, std::string_view method, JavaArguments args) {
    return Call(CurrentEnv(), JavaBridgeAccess::Get(target), false, method, args, Result::Integer).integer;
}

std::optional<std::string> CallString(const JavaObject& target, std::string_view method, JavaArguments args) {
    JNIEnv* env = CurrentEnv();
    return TextOf(env, Call(env, JavaBridgeAccess::Get(target), false, method, args, Result::Text).object);
}

JavaObject CallObject(const JavaObject& target, std::string_view method, JavaArguments args) {
    JNIEnv* env = CurrentEnv();
    return HandOut<JavaObjectTag>(
        env, Call(env, JavaBridgeAccess::Get(target), false, method, args, Result::Object).object);
}

void Release(JavaClass& reference) {
    ReleaseReference(reference);
}
void Release(JavaObject& reference) {
    ReleaseReference(reference);
}

std::int64_t LiveReferences() {
    return liveReferences;
}

}  // namespace JavaBridge

}  // namespace Quillfen::Boot::Platform
