#ifndef WHEELGUARD_H
#define WHEELGUARD_H

class QWidget;

// A turn of the mouse wheel over a settings form scrolls the form; it
// changes a spin box or a combo box of the form only while the user has put
// the focus in it (by a click or Tab: the wheel itself no longer gives the
// focus). Holds for every such editor under `root`, those made later (cell
// editors of its tables) and those of the windows it opens included.
namespace WheelGuard {

void protect(QWidget *root);

} // namespace WheelGuard

#endif // WHEELGUARD_H
