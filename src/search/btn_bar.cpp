#include "search/btn_bar.h"

btn_bar::btn_bar(QWidget* parent) : framework::PushButton(parent) {}
