// Script natives of the regex library and the handle table behind them.
//
// Plugins hold handles: handle h names slot h - 1 of PEL, and is valid while that slot
// holds a compiled pattern. The table owns every RegEx it creates; a freed slot keeps
// its object (with result lists of a small size) and is handed out again, lowest index
// first. Memory that runs out is a native's result, never the end of the process: a
// compile reports "out of memory", a match PCRE_ERROR_NOMEMORY.
#include <string.h>

#include "CRegEx.h"
#include "bounded_writer.h"
#include "free_slots.h"
#include "pattern_cache.h"
#include "reply_replace.h"
#include "time_bound.h"
#include "utils.h"
#include "zorvenmodule.h"

namespace {

// The handle table: slot h - 1 holds the object of handle h, in use or free.
Vector<RegEx*> PEL;
// The free slots of PEL that GetPEL has not handed out, so that it finds the lowest
// without scanning the slots in use.
FreeSlots freeSlots;

// GetPEL's answer when memory for a new slot ran out.
const int kNoSlot = -1;

// A slot index (a handle less 1), not a handle: the lowest free slot, creating one when
// every slot is in use; kNoSlot when memory for a new slot ran out.
int GetPEL() {
  while (!freeSlots.empty()) {
    const size_t index = freeSlots.takeLowest();
    if (PEL[index]->isFree(false, false)) {
      return static_cast<int>(index);
    }
  }
  // The free-slot list makes room for the new slot first, so that freeing a slot never
  // needs memory.
  if (!freeSlots.reserve(PEL.length() + 1)) {
    return kNoSlot;
  }
  RegEx* object = new RegEx;
  if (!object) {
    return kNoSlot;
  }
  if (!PEL.append(object)) {
    delete object;
    return kNoSlot;
  }
  return static_cast<int>(PEL.length() - 1);
}

// A slot that GetPEL handed out, or that was in use, is free again.
void releaseSlot(int index) {
  PEL[index]->Clear();
  freeSlots.add(static_cast<size_t>(index));
}

// The object a handle names, or null after logging the handle as invalid.
RegEx* checkHandle(AMX* amx, cell handle) {
  if (handle <= 0 || static_cast<size_t>(handle - 1) >= PEL.length() ||
      PEL[handle - 1]->isFree(false, false)) {
    MF_LogError(amx, AMX_ERR_NATIVE, REGEX_INVALID_HANDLE_MESSAGE, handle);
    return nullptr;
  }
  return PEL[handle - 1];
}

// --- Replaces by the plugin's own function ------------------------------------------
//
// A regex_replace_fn call matches, then runs the plugin's callback once per match; the
// callback may call any native, a regex_replace_fn on another handle too, so the calls
// under way form a stack, one frame each. While a frame stands its handle is busy: the
// natives that would change or free it refuse, and regex_reply gives the replacement
// for the frame on top. Nothing here points into the handle table (the callback may
// grow it): a frame names its pattern by handle.
struct ReplyFrame {
  cell handle;
  // The match whose callback runs.
  uint32_t match;
  // The most characters a reply may hold: the most the text may hold.
  size_t room;
  // The replies' text, and the replies in match order.
  Vector<char> text;
  Vector<MatchReply> replies;
  ReplyScratch scratch;
  // The length of the matched text, and whether its pattern is in UTF-8 mode.
  size_t textLength;
  bool utf8;
  // Set by a reply that could not be kept: the engine's code for the failure.
  int failure;
  // Whether a reply was cut to the room (logged once per call).
  bool cutLogged;
};
ReplyFrame replyFrames[REGEX_REPLACE_FN_DEPTH];
size_t replyDepth = 0;

// Whether `handle` belongs to a regex_replace_fn under way; if so, logs why `native`
// refuses, and writes REGEX_ERROR_HANDLE_BUSY into the plugin's result cell at
// `resultAddress` (kNoResultCell for none). With no replace under way it asks the host
// for nothing: the warm natives pass through here on every call.
const cell kNoResultCell = -1;  // no plugin address is negative
bool isBusy(AMX* amx, cell handle, const char* native, cell resultAddress) {
  for (size_t i = 0; i < replyDepth; i++) {
    if (replyFrames[i].handle == handle) {
      MF_LogError(amx, AMX_ERR_NATIVE, REGEX_BUSY_HANDLE_MESSAGE, native, handle);
      if (resultAddress != kNoResultCell) {
        *MF_GetAmxAddr(amx, resultAddress) = REGEX_ERROR_HANDLE_BUSY;
      }
      return true;
    }
  }
  return false;
}

const char* readString(AMX* amx, cell address, int slot) {
  int length = 0;
  return MF_GetAmxString(amx, address, slot, &length);
}

// A subject read from the plugin, and where its NUL lies at the latest: the host tells
// the characters it copied and ends them with a NUL, but a cell that is not a character
// can end the text earlier. A length the host's buffer cannot hold is not taken.
struct Subject {
  const char* text;
  size_t bound;
};
Subject readSubject(AMX* amx, cell address) {
  int length = 0;
  const char* text = MF_GetAmxString(amx, address, 0, &length);
  const size_t bound = static_cast<size_t>(length);
  if (length < 0 || bound > REGEX_MAX_STRING_LENGTH || text[bound] != '\0') {
    return Subject{text, strlen(text)};
  }
  return Subject{text, bound};
}

// A rejected pattern: the offset into the plugin's cell, the message into its array.
cell rejectPattern(AMX* amx, cell* offsetCell, int offset, const char* message, cell messageArray,
                   cell messageMax) {
  *offsetCell = offset;
  MF_SetAmxString(amx, messageArray, message ? message : "unknown", messageMax);
  return REGEX_PATTERN_REJECTED;
}

// The end of a match or replace that failed (rc -1) or found nothing (rc 0): the
// engine's code, or 0, into the plugin's cell, then the results go, with the slot for
// a one-shot match (`slot`, else -1) or alone for a handle the plugin holds.
// REGEX_MATCH_ERROR for a failure, else REGEX_NO_MATCH.
cell finishUnmatched(RegEx* object, int rc, cell* result, int slot) {
  *result = rc == -1 ? object->mErrorOffset : 0;
  if (slot >= 0) {
    releaseSlot(slot);
  } else {
    object->ClearMatch();
  }
  return rc == -1 ? REGEX_MATCH_ERROR : REGEX_NO_MATCH;
}

// Compiles into the lowest free slot. Returns the slot index, or kNoSlot with the
// error's offset and message when the pattern was rejected.
template <typename Options>
int compileIntoFreeSlot(const char* pattern, Options options, int* errorOffset,
                        const char** errorMessage) {
  const int index = GetPEL();
  if (index == kNoSlot) {
    *errorOffset = 0;
    *errorMessage = REGEX_OUT_OF_MEMORY;
    return kNoSlot;
  }
  RegEx* object = PEL[index];
  if (!object->Compile(pattern, options)) {
    *errorOffset = object->mErrorOffset;
    *errorMessage = object->mError;
    freeSlots.add(static_cast<size_t>(index));
    return kNoSlot;
  }
  return index;
}

// regex_compile(pattern[], &ret, error[], maxLen, flags[])
cell regex_compile(AMX* amx, cell* params) {
  const char* pattern = readString(amx, params[1], 0);
  const char* flags = readString(amx, params[5], 1);
  int offset = 0;
  const char* message = nullptr;
  const int index = compileIntoFreeSlot(pattern, flags, &offset, &message);
  if (index < 0) {
    return rejectPattern(amx, MF_GetAmxAddr(amx, params[2]), offset, message, params[3], params[4]);
  }
  return index + 1;
}

// regex_compile_ex(pattern[], flags, error[], maxLen, &errcode)
cell regex_compile_ex(AMX* amx, cell* params) {
  const char* pattern = readString(amx, params[1], 0);
  int offset = 0;
  const char* message = nullptr;
  const int index = compileIntoFreeSlot(pattern, static_cast<int>(params[2]), &offset, &message);
  if (index < 0) {
    return rejectPattern(amx, MF_GetAmxAddr(amx, params[5]), offset, message, params[3], params[4]);
  }
  return index + 1;
}

// regex_match(string[], pattern[], &ret, error[], maxLen, flags[] = "")
// regex_match_all(string[], pattern[], flags, error[], maxLen, &ret)
cell match(AMX* amx, cell* params, bool all) {
  const Subject subject = readSubject(amx, params[1]);
  const char* pattern = readString(amx, params[2], 1);
  int offset = 0;
  const char* message = nullptr;
  int index;
  if (all) {
    index = compileIntoFreeSlot(pattern, static_cast<int>(params[3]), &offset, &message);
  } else {
    // The flag letters are optional: read only when the plugin passed six arguments.
    const char* flags =
        static_cast<ucell>(params[0]) > 23 ? readString(amx, params[6], 2) : nullptr;
    index = compileIntoFreeSlot(pattern, flags, &offset, &message);
  }
  cell* result = MF_GetAmxAddr(amx, all ? params[6] : params[3]);
  if (index < 0) {
    return rejectPattern(amx, result, offset, message, params[4], params[5]);
  }
  RegEx* object = PEL[index];
  const int rc = all ? object->MatchAll(subject.text, subject.bound)
                     : object->Match(subject.text, subject.bound);
  if (rc <= 0) {
    return finishUnmatched(object, rc, result, index);
  }
  // The slot stays in use: the plugin reads substrings through the handle and frees it.
  *result = object->Count();
  return index + 1;
}

cell regex_match(AMX* amx, cell* params) { return match(amx, params, false); }
cell regex_match_all(AMX* amx, cell* params) { return match(amx, params, true); }

// regex_match_c(string[], handle, &ret) and regex_match_all_c(string[], handle, &ret);
// inlined into each, the warm path of a plugin's matches.
inline __attribute__((always_inline)) cell match_c(AMX* amx, cell* params, bool all) {
  RegEx* object = checkHandle(amx, params[2]);
  if (!object) {
    return 0;
  }
  if (isBusy(amx, params[2], all ? "regex_match_all_c" : "regex_match_c", params[3])) {
    return REGEX_MATCH_ERROR;
  }
  const Subject subject = readSubject(amx, params[1]);
  cell* result = MF_GetAmxAddr(amx, params[3]);
  const int rc = all ? object->MatchAll(subject.text, subject.bound)
                     : object->Match(subject.text, subject.bound);
  if (rc <= 0) {
    return finishUnmatched(object, rc, result, -1);
  }
  *result = object->Count();
  return object->Count();
}

cell regex_match_c(AMX* amx, cell* params) { return match_c(amx, params, false); }
cell regex_match_all_c(AMX* amx, cell* params) { return match_c(amx, params, true); }

// The bound a plugin passes for a string the module writes back: taken as unsigned, so
// that a negative one counts as a large one, and never above what the host can take.
size_t writeBound(cell maxLen) {
  const size_t bound = static_cast<ucell>(maxLen);
  return bound > REGEX_MAX_STRING_LENGTH ? REGEX_MAX_STRING_LENGTH : bound;
}

// Written back into plugin arrays through the host, which copies it at once.
char g_outBuffer[REGEX_MAX_STRING_LENGTH + 1];

// Copies recorded pair `index` into the plugin's array, at most writeBound(maxLen)
// characters. False, with nothing written, when there is no such pair.
bool copyPairOut(AMX* amx, RegEx* object, size_t index, cell array, cell maxLen) {
  size_t maxLength = writeBound(maxLen);
  size_t length = 0;
  if (!object->GetSubstring(index, g_outBuffer, maxLength, &length)) {
    return false;
  }
  // A copy cut at the bound must not end inside a UTF-8 sequence; the host copies at
  // most maxLength bytes, so lowering the bound drops the partial sequence.
  if (length >= maxLength && length > 0 &&
      (static_cast<unsigned char>(g_outBuffer[length - 1]) & 0x80)) {
    maxLength -= static_cast<size_t>(UTIL_CheckValidChar(g_outBuffer + length - 1, g_outBuffer));
  }
  MF_SetAmxString(amx, array, g_outBuffer, static_cast<int>(maxLength));
  return true;
}

// regex_substr(handle, index, buffer[], maxLen)
cell regex_substr(AMX* amx, cell* params) {
  RegEx* object = checkHandle(amx, params[1]);
  if (!object) {
    return 0;
  }
  return copyPairOut(amx, object, static_cast<ucell>(params[2]), params[3], params[4]) ? 1 : 0;
}

// The most characters a replace may leave in the plugin's string: a negative maxLen
// counts as 0, and none is above what the host can take.
cell replaceBound(cell maxLen) {
  if (maxLen < 0) {
    return 0;
  }
  return static_cast<size_t>(maxLen) > REGEX_MAX_STRING_LENGTH
             ? static_cast<cell>(REGEX_MAX_STRING_LENGTH)
             : maxLen;
}

// regex_replace(handle, string[], maxLen, replace[], flags, &errcode)
cell regex_replace(AMX* amx, cell* params) {
  RegEx* object = checkHandle(amx, params[1]);
  if (!object) {
    return 0;
  }
  if (isBusy(amx, params[1], "regex_replace", params[6])) {
    return REGEX_MATCH_ERROR;
  }
  int textLength = 0;  // unused: Replace measures the text within its declared bound
  char* text = MF_GetAmxString(amx, params[2], 0, &textLength);
  int replaceLength = 0;
  const char* replacement = MF_GetAmxString(amx, params[4], 1, &replaceLength);
  cell* result = MF_GetAmxAddr(amx, params[6]);
  // The text is rewritten inside the host's slot-0 buffer, which holds 16384 bytes.
  const cell maxLength = replaceBound(params[3]);
  const int rc = object->Replace(text, static_cast<size_t>(maxLength) + 1, replacement,
                                 replaceLength > 0 ? static_cast<size_t>(replaceLength) : 0,
                                 static_cast<int>(params[5]));
  if (rc <= 0) {
    return finishUnmatched(object, rc, result, -1);
  }
  MF_SetAmxString(amx, params[2], text, maxLength);
  return rc;
}

// regex_free(&handle)
cell regex_free(AMX* amx, cell* params) {
  // The plugin's variable is zeroed whether or not the handle turns out valid.
  cell* variable = MF_GetAmxAddr(amx, params[1]);
  const cell handle = *variable;
  *variable = 0;
  if (!checkHandle(amx, handle)) {
    return 0;
  }
  if (isBusy(amx, handle, "regex_free", kNoResultCell)) {
    *variable = handle;
    return 0;
  }
  releaseSlot(handle - 1);
  return 1;
}

// regex_match_count(handle)
cell regex_match_count(AMX* amx, cell* params) {
  RegEx* object = checkHandle(amx, params[1]);
  return object ? static_cast<cell>(object->MatchCount()) : 0;
}

// regex_match_start(handle, match)
cell regex_match_start(AMX* amx, cell* params) {
  RegEx* object = checkHandle(amx, params[1]);
  return object ? object->MatchStart(static_cast<ucell>(params[2])) : REGEX_NO_SUCH_MATCH;
}

// regex_match_groups(handle, match)
cell regex_match_groups(AMX* amx, cell* params) {
  RegEx* object = checkHandle(amx, params[1]);
  return object ? static_cast<cell>(object->MatchGroups(static_cast<ucell>(params[2]))) : 0;
}

// regex_substr_offset(handle, index, &start, &end)
cell regex_substr_offset(AMX* amx, cell* params) {
  RegEx* object = checkHandle(amx, params[1]);
  int start = 0;
  int end = 0;
  if (!object || !object->SubstringOffsets(static_cast<ucell>(params[2]), &start, &end)) {
    return 0;
  }
  *MF_GetAmxAddr(amx, params[3]) = start;
  *MF_GetAmxAddr(amx, params[4]) = end;
  return 1;
}

// regex_substr_name(handle, match, const name[], buffer[], maxLen)
cell regex_substr_name(AMX* amx, cell* params) {
  RegEx* object = checkHandle(amx, params[1]);
  if (!object) {
    return 0;
  }
  const char* name = readString(amx, params[3], 0);
  const size_t match = static_cast<ucell>(params[2]);
  // A match that does not exist has no pairs, and the name is only looked up: -1 when
  // the pattern has no group of that name, else 0.
  const int start = object->MatchStart(match);
  const int group = object->GroupForName(name, start < 0 ? 0 : static_cast<size_t>(start),
                                         object->MatchGroups(match));
  if (group > 0 &&
      copyPairOut(amx, object, static_cast<size_t>(start + group), params[4], params[5])) {
    return 1;
  }
  MF_SetAmxString(amx, params[4], "", 0);
  return group < 0 ? REGEX_NO_SUCH_NAME : REGEX_NO_MATCH;
}

// regex_capture_count(handle)
cell regex_capture_count(AMX* amx, cell* params) {
  RegEx* object = checkHandle(amx, params[1]);
  return object ? object->CaptureCount() : REGEX_NO_PATTERN;
}

// regex_quote(const text[], buffer[], maxLen)
cell regex_quote(AMX* amx, cell* params) {
  const char* text = readString(amx, params[1], 0);
  const size_t written = UTIL_QuotePattern(g_outBuffer, writeBound(params[3]), text);
  MF_SetAmxString(amx, params[2], g_outBuffer, static_cast<int>(written));
  return static_cast<cell>(written);
}

// The end of a regex_replace_fn that failed after its match: the code into the
// plugin's cell, the results go, the plugin's text stays as it was.
cell failReplaceFn(RegEx* object, cell* result, int code) {
  object->ClearMatch();
  *result = code;
  return REGEX_MATCH_ERROR;
}

// The plugin's callback on each match of the handle, in order, until one fails (an
// abstract machine error, or a reply that could not be kept). With FIRSTONLY, only up to
// the first match it replies to. AMX_ERR_NONE, or the machine's error.
int runCallbacks(AMX* amx, ReplyFrame& frame, int index, int flags) {
  const size_t matches = PEL[frame.handle - 1]->MatchCount();
  for (size_t k = 0; k < matches && frame.failure == 0; k++) {
    frame.match = static_cast<uint32_t>(k);
    // The public's arguments, the last first: (handle, match). A machine whose stack
    // cannot take them fails as the run would.
    int error = MF_AmxPush(amx, static_cast<cell>(k));
    if (error == AMX_ERR_NONE) {
      error = MF_AmxPush(amx, frame.handle);
    }
    cell value = 0;
    if (error == AMX_ERR_NONE) {
      error = MF_AmxExec(amx, &value, index);
    }
    if (error != AMX_ERR_NONE) {
      return error;
    }
    if ((flags & REGEX_FORMAT_FIRSTONLY) && !frame.replies.empty()) {
      break;
    }
  }
  return AMX_ERR_NONE;
}

// A frame's lists keep blocks of the size a chat line needs, for the next call.
void releaseFrame(ReplyFrame& frame, size_t keepItems) {
  frame.text.release(4 * (REGEX_MAX_STRING_LENGTH + 1));
  frame.replies.release(keepItems);
  frame.scratch.release(keepItems);
}

// What a regex_replace_fn call gives once its callbacks have run.
cell finishReplaceFn(AMX* amx, cell* params, ReplyFrame& frame, int error, const char* callback,
                     int flags) {
  // The callback may have grown the table: the pattern is found again by its handle.
  RegEx* object = PEL[frame.handle - 1];
  cell* result = MF_GetAmxAddr(amx, params[6]);
  if (error != AMX_ERR_NONE) {
    MF_LogError(amx, AMX_ERR_NATIVE, REGEX_CALLBACK_FAILED_MESSAGE, callback, error,
                static_cast<unsigned>(frame.match));
    return failReplaceFn(object, result, REGEX_ERROR_CALLBACK_FAILED);
  }
  if (frame.failure != 0) {
    return failReplaceFn(object, result, frame.failure);
  }
  if (frame.replies.empty()) {
    return finishUnmatched(object, 0, result, -1);
  }
  const cell maxLength = static_cast<cell>(frame.room);
  const int total =
      replaceWithReplies(*object, g_outBuffer, frame.room + 1, frame.textLength, frame.text.begin(),
                         frame.replies.begin(), frame.replies.length(), flags, &frame.scratch);
  if (total <= 0) {
    return finishUnmatched(object, total, result, -1);
  }
  MF_SetAmxString(amx, params[2], g_outBuffer, maxLength);
  return total;
}

// regex_replace_fn(handle, string[], maxLen, const callback[], flags, &errcode)
cell regex_replace_fn(AMX* amx, cell* params) {
  const cell handle = params[1];
  RegEx* object = checkHandle(amx, handle);
  if (!object) {
    return 0;
  }
  if (isBusy(amx, handle, "regex_replace_fn", params[6])) {
    return REGEX_MATCH_ERROR;
  }
  cell* result = MF_GetAmxAddr(amx, params[6]);
  if (replyDepth == REGEX_REPLACE_FN_DEPTH) {
    MF_LogError(amx, AMX_ERR_NATIVE, REGEX_TOO_DEEP_MESSAGE, REGEX_REPLACE_FN_DEPTH);
    *result = REGEX_ERROR_TOO_DEEP;
    return REGEX_MATCH_ERROR;
  }
  // The callback's name, kept for the log: the natives the callback calls reuse the
  // host's buffers.
  char callback[64];
  strncopy(callback, readString(amx, params[4], 1), sizeof(callback));
  int index = 0;
  if (MF_AmxFindPublic(amx, callback, &index) != AMX_ERR_NONE) {
    MF_LogError(amx, AMX_ERR_NATIVE, REGEX_NO_CALLBACK_MESSAGE, callback);
    *result = REGEX_ERROR_NO_CALLBACK;
    return REGEX_MATCH_ERROR;
  }
  int textLength = 0;  // unused: the text is measured within its declared bound
  char* text = MF_GetAmxString(amx, params[2], 0, &textLength);
  // The global match regex_replace makes, of the text cut to maxLen.
  const size_t room = static_cast<size_t>(replaceBound(params[3]));
  const size_t length = fitText(text, room + 1, object->IsUtf8());
  const int rc = object->MatchAll(text, length);
  if (rc <= 0) {
    return finishUnmatched(object, rc, result, -1);
  }
  ReplyFrame& frame = replyFrames[replyDepth];
  frame.handle = handle;
  frame.text.clear();
  frame.replies.clear();
  frame.match = 0;
  frame.room = room;
  frame.utf8 = object->IsUtf8();
  frame.textLength = length;
  frame.failure = 0;
  frame.cutLogged = false;
  replyDepth++;
  const int flags = static_cast<int>(params[5]);
  const int error = runCallbacks(amx, frame, index, flags);
  replyDepth--;
  const cell answer = finishReplaceFn(amx, params, frame, error, callback, flags);
  releaseFrame(frame, REGEX_CLEARED_KEEP_ITEMS);
  return answer;
}

// regex_reply(handle, const replacement[])
cell regex_reply(AMX* amx, cell* params) {
  if (replyDepth == 0) {
    MF_LogError(amx, AMX_ERR_NATIVE, REGEX_REPLY_OUTSIDE_MESSAGE);
    return 0;
  }
  ReplyFrame& frame = replyFrames[replyDepth - 1];
  if (params[1] != frame.handle) {
    MF_LogError(amx, AMX_ERR_NATIVE, REGEX_REPLY_OTHER_HANDLE_MESSAGE, frame.handle, params[1]);
    return 0;
  }
  if (frame.failure != 0) {
    return 0;
  }
  int replyLength = 0;
  const char* reply = MF_GetAmxString(amx, params[2], 0, &replyLength);
  const size_t length = strlen(reply);
  if (length > frame.room && !frame.cutLogged) {
    MF_LogError(amx, AMX_ERR_NATIVE, REGEX_REPLY_CUT_MESSAGE, static_cast<unsigned>(length),
                static_cast<unsigned>(frame.room));
    frame.cutLogged = true;
  }
  const size_t most = length < frame.room ? length : frame.room;
  if (frame.text.length() + most > REGEX_MAX_REPLY_BYTES) {
    MF_LogError(amx, AMX_ERR_NATIVE, REGEX_REPLIES_TOO_LONG_MESSAGE,
                static_cast<unsigned>(REGEX_MAX_REPLY_BYTES));
    frame.failure = PCRE_ERROR_NOMEMORY;
    return 0;
  }
  // A second reply for the same match replaces the first.
  if (!frame.replies.empty() && frame.replies.back().match == frame.match) {
    frame.replies.removeLast();
  }
  // What the text can hold of the reply (in UTF-8 mode, cut between characters), and
  // the writer's terminator, which is dropped with what the cut left over.
  const size_t offset = frame.text.length();
  char* to = frame.text.extend(most + 1);
  if (!to) {
    frame.failure = PCRE_ERROR_NOMEMORY;
    return 0;
  }
  BoundedWriter out(to, frame.room);
  out.write(reply, length);
  const size_t kept = out.finish(frame.utf8);
  while (frame.text.length() > offset + kept) {
    frame.text.removeLast();
  }
  if (!frame.replies.append(
          MatchReply{frame.match, static_cast<uint32_t>(offset), static_cast<uint32_t>(kept)})) {
    frame.failure = PCRE_ERROR_NOMEMORY;
    return 0;
  }
  return 1;
}

const AMX_NATIVE_INFO regex_Natives[] = {
    {"regex_compile", regex_compile},
    {"regex_compile_ex", regex_compile_ex},
    {"regex_match", regex_match},
    {"regex_match_c", regex_match_c},
    {"regex_match_all", regex_match_all},
    {"regex_match_all_c", regex_match_all_c},
    {"regex_substr", regex_substr},
    {"regex_replace", regex_replace},
    {"regex_free", regex_free},
    {"regex_match_count", regex_match_count},
    {"regex_match_start", regex_match_start},
    {"regex_match_groups", regex_match_groups},
    {"regex_substr_offset", regex_substr_offset},
    {"regex_substr_name", regex_substr_name},
    {"regex_capture_count", regex_capture_count},
    {"regex_quote", regex_quote},
    {"regex_replace_fn", regex_replace_fn},
    {"regex_reply", regex_reply},
    {nullptr, nullptr},
};

}  // namespace

void OnZorvenAttach() { MF_AddNatives(regex_Natives); }

void OnZorvenDetach() {
  for (size_t i = 0; i < PEL.length(); i++) {
    delete PEL[i];
    PEL[i] = nullptr;
  }
  // Nothing stays allocated once the module is detached: with every handle gone, no
  // pattern of the cache is held any more.
  PEL.release();
  freeSlots.release();
  for (ReplyFrame& frame : replyFrames) {
    releaseFrame(frame, 0);
    frame.text.release();
  }
  replyDepth = 0;
  patternCache().clear();
  releaseJitStack();
}

#ifdef ZORVEN_ALLOCATION_HOOKS
// The instrumented file lets the tests read the cache's counts and lower its limits.
ZORVEN_EXPORT PatternCacheState* ZORVEN_TestPatternCache() { return &patternCache().state(); }
// And the time bound's control: tests raise the bound or give it a clock of their own.
ZORVEN_EXPORT TimeBoundControl* ZORVEN_TestTimeBound() { return &timeBoundControl(); }
#endif
