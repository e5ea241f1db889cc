#include "window/PortMenu.h"

#include <QMenu>
#include <QScreen>

#include "window/BoxText.h"

void ListPortsInMenu(QMenu& menu, const std::vector<PortEntry>& entries, const QScreen& screen,
                     const std::function<void(const PortEntry&)>& choose) {
  menu.clear();
  if (entries.empty()) menu.addAction("No parallel port or USB adapter found")->setEnabled(false);
  // The widest text an item may have on the screen, room left for the
  // menu's frame and margins.
  const int width = screen.availableGeometry().width() - menu.fontMetrics().horizontalAdvance(QString(10, 'M'));
  for (const PortEntry& entry : entries) {
    QString text = QString::fromStdString(entry.name);
    if (!entry.what.empty()) text += QString(" (%1)").arg(QString::fromStdString(entry.what));
    if (!entry.usable) text += QString(" \u2013 %1").arg(QString::fromStdString(entry.state));
    // Names and reasons come from outside: no line break of their own, and
    // no '&' taken as a shortcut.
    const QStringList lines = WrappedLines(OneLine(text), menu.fontMetrics(), width);
    QAction* action = menu.addAction(QString(lines.front()).replace('&', "&&"));
    action->setEnabled(entry.usable);
    QObject::connect(action, &QAction::triggered, &menu, [choose, entry] { choose(entry); });
    for (const QString& more : lines.mid(1))
      menu.addAction("    " + QString(more).replace('&', "&&"))->setEnabled(false);
  }
}
