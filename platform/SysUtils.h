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

#define FAYLY_EXCEPTION_CLASS(Name, Base)                                 \
    class Name : public Base {                                           \
    public:                                                              \
        using Base::Base;                                                \
        const char* ClassName() const noexcept override { return #Name; } \
    }

FAYLY_EXCEPTION_CLASS(EInvalidOperation, Exception);
FAYLY_EXCEPTION_CLASS(EStreamError, Exception);
FAYLY_EXCEPTION_CLASS(EFOpenError, EStreamError);
FAYLY_EXCEPTION_CLASS(EFCreateError, EStreamError);
FAYLY_EXCEPTION_CLASS(EFilerError, EStreamError);
FAYLY_EXCEPTION_CLASS(EReadError, EFilerError);
FAYLY_EXCEPTION_CLASS(EWriteError, EFilerError);

#undef FAYLY_EXCEPTION_CLASS
