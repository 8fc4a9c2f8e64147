// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/FileType.h"

// The document file type set: one member, Text.
class type_qolm {
public:
    static void init();
    static void release();
    static const framework::FileType& Text();
};
