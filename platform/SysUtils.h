#pragma once
// The failure family. Every failure of the program is an Exception carrying a message text in the
// system's code page; the event dispatch catches it and hands it to ShowFailure.

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message);

    const std::string& Message() const noexcept { return FMessage; }
    // The class name the failure is reported under ("EFOpenError").
    virtual const char* ClassName() const noexcept { return "Exception"; }
    // Code address where the failure was raised, for the last-resort display.
    const void* ExceptAddr() const noexcept { return FExceptAddr; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
    const void* FExceptAddr;
};

// The classes that occur: each names itself for the last-resort display.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EInvalidOperation"; }
};
class EStreamError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EStreamError"; }
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
    const char* ClassName() const noexcept override { return "EFOpenError"; }
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
    const char* ClassName() const noexcept override { return "EFCreateError"; }
};
class EFilerError : public EStreamError {
public:
    using EStreamError::EStreamError;
    const char* ClassName() const noexcept override { return "EFilerError"; }
};
class EReadError : public EFilerError {
public:
    using EFilerError::EFilerError;
    const char* ClassName() const noexcept override { return "EReadError"; }
};
class EWriteError : public EFilerError {
public:
    using EFilerError::EFilerError;
    const char* ClassName() const noexcept override { return "EWriteError"; }
};
// Not enough memory: a text refused beforehand, or an allocation that failed inside a command.
class EOutOfMemory : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EOutOfMemory"; }
};
