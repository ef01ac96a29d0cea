// The packet codec on script values: packing script data into a body
// following a format, unpacking a body following a format, and decoding the
// tagged encoding (src/net/PacketCodec.h has the wire rules and decoders).
//
// Script values, as Python 3 has them: integers are int (bool included);
// floats are float; byte strings unpack as bytes (packet fields are binary),
// and pack from bytes, bytearray or str (UTF-8, surrogate escapes back to
// their bytes); lists, tuples and dicts are themselves.
//
// Packing never raises: false, and the failure text (GetPackError) set, except
// for a writer that is full, which leaves the text alone. Unpacking gives a
// new reference or null with no exception left set (a memory error aside).
//
// Frame-loop thread, interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "src/net/PacketCodec.h"

namespace rpgcore {

// Encodes data following format into writer.
bool PyPack(PyObject* data, PyObject* format, CPacketPush& writer);
// PyPack when both are lists; false (with a text) otherwise.
bool PacketWithFormatList(PyObject* data, PyObject* format, CPacketPush& writer);
// The value format describes, read from reader; null on failure.
PyObject* PyUnPack(PyObject* format, CPacketPop& reader);
// PyUnPack when format is a list; None when it is not or decoding fails.
PyObject* UnPackWithFormatList(PyObject* format, CPacketPop& reader);
// One tagged value; null on failure.
PyObject* UnPackMarshalLoads(CPacketPop& reader);
// The text of the last packing failure (at most 1023 characters).
const char* GetPackError();
// True when the last packing failure was a full writer (the payload does not fit).
bool PackFailedForRoom();

}  // namespace rpgcore
