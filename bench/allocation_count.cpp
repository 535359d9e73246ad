/*
 * Counts how often the instrumented regex module allocates while a plugin session calls its
 * natives over and over. One session loads the module, hooksOf finds the module's counters, and
 * count runs a lambda per workload, comparing the counters before, halfway through and after the
 * calls. All workloads share the session, the counters and the result cell, so strings, arrays and
 * handles are made before the count that uses them, and the compiled handles are freed after the
 * last one.
 */
#include "allocation_count.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "allocation_hooks.h"
#include "sessions.h"
#include "workloads.h"

namespace {

ZorvenAllocationHooks* hooksOf(const char* path) {
  // RTLD_NOLOAD only finds a module that is already loaded, so the session must have opened this
  // same path first; otherwise lib is null and the program exits below.
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  auto fn =
      lib ? reinterpret_cast<ZORVEN_ALLOCATION_HOOKS_FN>(dlsym(lib, ZORVEN_ALLOCATION_HOOKS_SYMBOL))
          : nullptr;
  // A successful dlopen adds a reference even with RTLD_NOLOAD. Giving it back leaves the earlier
  // load in place, which keeps fn callable.
  if (lib) dlclose(lib);
  if (!fn) {
    fprintf(stderr, "regex_bench: %s has no allocation hooks\n", path);
    exit(1);
  }
  return fn();
}

// Runs `call` `calls` times after a warm-up and counts the allocations of each half.
template <typename Call>
AllocationFigure count(const char* native, ZorvenAllocationHooks* hooks, unsigned long calls,
                       Call call) {
  for (int i = 0; i < 100; i++) call();
  const unsigned long news0 = hooks->news;
  const unsigned long deletes0 = hooks->deletes;
  for (unsigned long i = 0; i < calls / 2; i++) call();
  const unsigned long newsHalf = hooks->news;
  // The second half takes the odd call: 5 calls split into 2 and 3, hence the separate divisors
  // below. With fewer than 2 calls the first divisor would be zero.
  for (unsigned long i = calls / 2; i < calls; i++) call();
  AllocationFigure f;
  f.native = native;
  f.calls = calls;
  f.newsPerCallFirstHalf = static_cast<double>(newsHalf - news0) / (calls / 2);
  f.newsPerCallSecondHalf = static_cast<double>(hooks->news - newsHalf) / (calls - calls / 2);
  // Each unsigned difference is made signed before the subtraction, so 10 news against 12 deletes
  // give -2 and not a huge number.
  f.liveGrowth =
      static_cast<long>(hooks->news - news0) - static_cast<long>(hooks->deletes - deletes0);
  return f;
}

}  // namespace

std::vector<AllocationFigure> countSteadyStateAllocations(unsigned long calls) {
  host::Session m(kBenchPluginCells);
  openModule(m, REGEX_INSTRUMENTED_MODULE_PATH);
  ZorvenAllocationHooks* hooks = hooksOf(REGEX_INSTRUMENTED_MODULE_PATH);
  std::vector<AllocationFigure> figures;

  const ChatCase& chat = chatCases()[0];
  const cell matchHandle = compileOrDie(m, chat.pattern, chat.flags);
  const cell subject = m.plugin().string(chat.subject);
  const cell result = m.plugin().ref(0);
  figures.push_back(count("regex_match_c", hooks, calls, [&] {
    m.call("regex_match_c", {subject, matchHandle, result});
  }));

  // A global match over a chat line, and the one-shot natives a chat hook calls on every
  // message: each compile is served by the pattern cache, and the freed slot keeps
  // what a chat line needs.
  const cell line = m.plugin().string(chatLine200());
  const cell mentions = m.plugin().string(kMentionPattern);
  const cell allHandle = compileOrDie(m, kMentionPattern, "");
  figures.push_back(count("regex_match_all_c", hooks, calls, [&] {
    m.call("regex_match_all_c", {line, allHandle, result});
  }));
  const cell pattern = m.plugin().string(chat.pattern);
  const cell flags = m.plugin().string(chat.flags);
  const cell message = m.plugin().array(64);
  const cell variable = m.plugin().ref(0);
  figures.push_back(count("regex_match + regex_free", hooks, calls, [&] {
    // regex_free is passed the cell that holds the handle, not its value, so the handle is stored
    // in variable first.
    m.plugin().at(variable) = m.call("regex_match", {subject, pattern, result, message, 63, flags});
    m.call("regex_free", {variable});
  }));
  figures.push_back(count("regex_match_all + regex_free", hooks, calls, [&] {
    // The result cell comes last here, but third in regex_match.
    m.plugin().at(variable) = m.call("regex_match_all", {line, mentions, 0, message, 63, result});
    m.call("regex_free", {variable});
  }));

  // A 1000-byte text, written back by every call: each call gets the original again.
  const std::string text = textWithMatchEvery8(1000);
  const cell replaceHandle = compileOrDie(m, kPairPattern, "");
  const cell buffer = m.plugin().array(1024);
  const cell tmpl = m.plugin().string("$2");
  cell* cells = m.plugin().resolve(buffer, 1024, "text");
  figures.push_back(count("regex_replace", hooks, calls, [&] {
    // Running to i <= size also copies the terminating zero. The cast keeps bytes above 127 from
    // becoming negative cells.
    for (size_t i = 0; i <= text.size(); i++)
      cells[i] = static_cast<unsigned char>(text.c_str()[i]);
    m.replaceAt(replaceHandle, buffer, 1023, tmpl, 0, result);
  }));

  // A replace by the plugin's function over the chat line: a reply for each mention.
  const cell name = m.plugin().string("Anna");
  // The public calls back into the module, so this figure includes what regex_reply allocates for
  // each mention.
  m.addPublic("OnMention", [&m, name](const std::vector<cell>& args, int*) {
    return m.call("regex_reply", {args[0], name});
  });
  const cell callback = m.plugin().string("OnMention");
  const std::string chatText = chatLine200();
  const cell lineBuffer = m.plugin().array(256);
  cell* lineCells = m.plugin().resolve(lineBuffer, 256, "line");
  figures.push_back(count("regex_replace_fn", hooks, calls, [&] {
    for (size_t i = 0; i <= chatText.size(); i++)
      lineCells[i] = static_cast<unsigned char>(chatText.c_str()[i]);
    m.call("regex_replace_fn", {allHandle, lineBuffer, 255, callback, 0, result});
  }));

  freeOrDie(m, matchHandle);
  freeOrDie(m, allHandle);
  freeOrDie(m, replaceHandle);
  return figures;
}
