#pragma once

#include "framework/StaticText.h"

class lbl_srch : public StaticText {
    Q_OBJECT
public:
    explicit lbl_srch(QWidget* parent = nullptr);
};
