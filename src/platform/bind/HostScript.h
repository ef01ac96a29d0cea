// The host bridge's script side: the callback slots that scripts fill with
// their requests (photo, browser closed, alert view, account, unzip,
// downloads), and the hooks that carry the host's notices to the slots and to
// the application events (src/script/events/AppEvents).
//
// Slot rules: a request replaces the slot's callable and releases the old
// one. The photo, browser, alert and account slots call plain functions
// only; the unzip and download slots also bound methods, called by name on
// their owner. Anything else is kept but never called. A slot is emptied
// before its call (photo, browser, alert, account), both unzip slots when
// unzipping finished, all four download slots when all downloads finished;
// a callable the call stores anew (a new request made by the callback) stays.
// Every slot is emptied when the script world is torn down (restart, quit),
// so a late notice finds nothing to call.
//
// Frame-loop thread, interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace rpgcore {

enum class HostSlot {
  Photo,
  BrowserClosed,
  AlertView,
  Account,
  UnzipFinished,
  UnzipProgress,
  DownloadOne,
  DownloadAllFinished,
  DownloadFailedOne,
  DownloadProgress,
  kCount
};

// Stores callable (None or null empties the slot).
void setHostSlot(HostSlot slot, PyObject* callable);
// The slot's callable (borrowed) or null.
PyObject* hostSlot(HostSlot slot);
void clearHostSlots();

// Installs the notices' script hooks and attaches the frame loop; at start-up
// and after every director reset (AppInit, AppRestart).
void installHostScriptHooks();

}  // namespace rpgcore
