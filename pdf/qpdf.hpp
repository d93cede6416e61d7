#pragma once
// qpdf's headers, included in one place.
//
// clang 14 with libstdc++ 12 in C++20 mode rejects qpdf's JSON.hh (a vector of
// a class still incomplete); nothing here uses qpdf's JSON, so under clang it
// stays out and the fuzz builds compile.
#if defined(__clang__) && !defined(JSON_HH)
#define JSON_HH
class JSON;
#endif

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
