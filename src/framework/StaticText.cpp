#include "framework/StaticText.h"

namespace framework {

StaticText::StaticText(QWidget* parent) : QLabel(parent) {}

}  // namespace framework
