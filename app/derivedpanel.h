#pragma once

#include <QWidget>

class DerivedChannels;
class QLabel;
class QLineEdit;
class QListWidget;

// The "Derived" list beside the channel panel: a definition typed as
// "name = expression" is added with Enter or "Add", the selected one is
// replaced by "Apply" and taken out by "Remove"; its box shows or hides the curve. Why a definition has no
// curve stays shown under the list.
class DerivedPanel : public QWidget
{
    Q_OBJECT

public:
    DerivedPanel(DerivedChannels& channels, QWidget* parent = nullptr);

private:
    void addTyped();
    void applyTyped();
    void removeSelected();
    void showList();
    void showProblem(const QString& text);

    DerivedChannels& channels;
    QListWidget* list;
    QLineEdit* edit;
    QLabel* problem;
};
