#include "framework/StaticText.h"

StaticText::StaticText(QWidget* parent) : QLabel(parent) {}
