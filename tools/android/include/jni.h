// Compile-only stand-in for the NDK's jni.h (see tools/android/include/README.md), in C++ only: the
// JNI types and the members of the VM and of the environment that the Java bridge calls. Where the
// NDK's header differs from the desktop JDK's, this follows the NDK's: the VM and the environment
// are struct _JavaVM and struct _JNIEnv (the JDK names them JavaVM_ and JNIEnv_), the fixed-size
// integer types come from <stdint.h>, and AttachCurrentThread takes a JNIEnv** where the JDK's takes
// a void**. Members are declared without bodies: nothing built against this header is linked.
#pragma once

#ifndef __cplusplus
#error "this stand-in of jni.h is for C++ only"
#endif

#include <stdint.h>

typedef uint8_t jboolean;
typedef int8_t jbyte;
typedef uint16_t jchar;
typedef int16_t jshort;
typedef int32_t jint;
typedef int64_t jlong;
typedef float jfloat;
typedef double jdouble;
typedef jint jsize;

class _jobject {};
class _jclass : public _jobject {};
class _jstring : public _jobject {};
class _jarray : public _jobject {};
class _jobjectArray : public _jarray {};
class _jthrowable : public _jobject {};

typedef _jobject* jobject;
typedef _jclass* jclass;
typedef _jstring* jstring;
typedef _jarray* jarray;
typedef _jobjectArray* jobjectArray;
typedef _jthrowable* jthrowable;

struct _jfieldID;
typedef struct _jfieldID* jfieldID;
struct _jmethodID;
typedef struct _jmethodID* jmethodID;

typedef union jvalue {
    jboolean z;
    jbyte b;
    jchar c;
    jshort s;
    jint i;
    jlong j;
    jfloat f;
    jdouble d;
    jobject l;
} jvalue;

#define JNI_FALSE 0
#define JNI_TRUE 1

#define JNI_VERSION_1_1 0x00010001
#define JNI_VERSION_1_2 0x00010002
#define JNI_VERSION_1_4 0x00010004
#define JNI_VERSION_1_6 0x00010006

#define JNI_OK (0)
#define JNI_ERR (-1)
#define JNI_EDETACHED (-2)
#define JNI_EVERSION (-3)
#define JNI_ENOMEM (-4)
#define JNI_EEXIST (-5)
#define JNI_EINVAL (-6)

struct _JNIEnv;
struct _JavaVM;
typedef _JNIEnv JNIEnv;
typedef _JavaVM JavaVM;

struct _JNIEnv {
    jclass FindClass(const char* name);
    jmethodID FromReflectedMethod(jobject method);
    jfieldID FromReflectedField(jobject field);
    jboolean IsAssignableFrom(jclass clazz1, jclass clazz2);

    jthrowable ExceptionOccurred();
    void ExceptionClear();
    jboolean ExceptionCheck();

    jobject NewGlobalRef(jobject obj);
    void DeleteGlobalRef(jobject globalRef);
    void DeleteLocalRef(jobject localRef);
    jboolean IsSameObject(jobject ref1, jobject ref2);

    jobject NewObjectA(jclass clazz, jmethodID methodID, const jvalue* args);
    jclass GetObjectClass(jobject obj);
    jboolean IsInstanceOf(jobject obj, jclass clazz);

    jmethodID GetMethodID(jclass clazz, const char* name, const char* sig);
    jobject CallObjectMethod(jobject obj, jmethodID methodID, ...);
    jobject CallObjectMethodA(jobject obj, jmethodID methodID, const jvalue* args);
    jboolean CallBooleanMethod(jobject obj, jmethodID methodID, ...);
    jboolean CallBooleanMethodA(jobject obj, jmethodID methodID, const jvalue* args);
    jint CallIntMethod(jobject obj, jmethodID methodID, ...);
    jint CallIntMethodA(jobject obj, jmethodID methodID, const jvalue* args);

    jmethodID GetStaticMethodID(jclass clazz, const char* name, const char* sig);
    jobject CallStaticObjectMethod(jclass clazz, jmethodID methodID, ...);
    jobject CallStaticObjectMethodA(jclass clazz, jmethodID methodID, const jvalue* args);
    jboolean CallStaticBooleanMethodA(jclass clazz, jmethodID methodID, const jvalue* args);
    jint CallStaticIntMethodA(jclass clazz, jmethodID methodID, const jvalue* args);

    jfieldID GetStaticFieldID(jclass clazz, const char* name, const char* sig);
    jobject GetStaticObjectField(jclass clazz, jfieldID fieldID);

    jstring NewString(const jchar* unicodeChars, jsize len);
    jsize GetStringLength(jstring string);
    void GetStringRegion(jstring str, jsize start, jsize len, jchar* buf);

    jsize GetArrayLength(jarray array);
    jobject GetObjectArrayElement(jobjectArray array, jsize index);
};

struct _JavaVM {
    jint DetachCurrentThread();
    jint GetEnv(void** env, jint version);
    jint AttachCurrentThread(JNIEnv** p_env, void* thr_args);
};
