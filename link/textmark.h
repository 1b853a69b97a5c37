// The protocol core's texts for the operation log are the system's Chinese
// source texts. The core hands them out as they are; the programs translate
// them where they show them, under the scope named in the mark. The mark is
// Qt's own, so that lupdate finds these texts, but the core needs no Qt: it
// only stands for the text itself.
#pragma once

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif
