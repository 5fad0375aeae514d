#pragma once

class QWidget;

// Whenever the window has finished drawing and stays still for a moment,
// gives back the memory the drawing took and the waiting program does not
// use (see platform::returnUnusedMemory): after start-up, and after each
// burst of status lines. Nothing runs while the window is left alone.
void returnMemoryWhenWindowSettles(QWidget *window);
