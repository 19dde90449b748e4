#pragma once
// Private to the Qt backend: the edit area's own view as assistive technology sees it. A screen reader
// reads the text as the view shows it, in the units of MemoViewUnits_p.h with every line break one '\n',
// puts text in as a paste would, and hears of changes, of the caret and of the selection. Nothing of
// the text is copied or mapped while no reader listens.

#include <functional>

class QAccessibleEvent;
class TMemoView;

// A notice carries the text it puts in, and the bus carries every notice to every listener. Past this
// many units no reader would hear it out, and the session bus refuses a message of some 128 MiB: a
// change that big is told by the caret alone, and the text is read through the interface as ever.
constexpr int NoticeLimit = 1 << 20;

// Makes view known to assistive technology; the view does it when it is made.
void MakeViewAccessible(TMemoView* view);

// Where the views' notices go instead of QAccessible's bridge, which also counts as a reader listening:
// the offscreen platform of the tests and the benchmarks has no bridge to turn on. Empty: the bridge.
void SetViewNoticeSink(std::function<void(QAccessibleEvent*)> sink);
