#include "app/InputTarget.h"

bool InputTarget::keyPressed(const KeyEvent&) {
    return false;
}

bool InputTarget::keyReleased(const KeyEvent&) {
    return false;
}

bool InputTarget::mousePressed(const MouseButtonEvent&) {
    return false;
}

bool InputTarget::mouseReleased(const MouseButtonEvent&) {
    return false;
}

bool InputTarget::mouseWheel(const MouseWheelEvent&) {
    return false;
}

bool InputTarget::mouseMoved(const MouseMoveEvent&) {
    return false;
}
