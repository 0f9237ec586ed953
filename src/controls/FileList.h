#pragma once

#include "controls/FileNameModel.h"

#include <QListView>

// Shows the plain, non-hidden files of one folder by name, in natural order. Selecting is by
// single entry; double-clicking an entry, or Enter on the selected one, raises DblClick. The
// entry with the keyboard focus is the selected one: the list selects its first entry when it
// gets the focus with nothing selected, so that what shows the focus is what the keys act on.
// A refresh keeps the selection on the same name, or on the entry that took its place.
class FileList : public QListView
{
    Q_OBJECT

public:
    explicit FileList(QWidget* parent);

    // Points the list at `folder`, which must exist (else RunError 76). Refresh re-reads it.
    void SetFolder(const QByteArray& folder);
    // The folder, without a trailing separator; empty until one is set.
    QByteArray Folder() const { return m_folder; }
    // Re-reads the folder. A folder that cannot be read any more shows no entries.
    void Refresh();
    // The same, for a caller that reports why a folder cannot be read: raises the RunError
    // (70 for a folder the user may not read), after emptying the list.
    void Load();
    int Count() const { return m_model.rowCount(); }
    // -1 when nothing is selected.
    int SelectedIndex() const;
    // The selected entry's name as the file system stores it; empty when nothing is selected.
    QByteArray SelectedEntry() const;
    // The entry at `index` in the list's order.
    QByteArray Entry(int index) const { return m_model.Name(index); }

    // A line about an entry, shown as its tool tip and read as its accessible description.
    void SetEntryNote(const QByteArray& name, const QString& note) { m_model.SetNote(name, note); }
    // Where an entry is drawn.
    QRect EntryRect(int index) const { return visualRect(m_model.index(index)); }
    void SelectEntry(int index);
    // Selects the entry whose file name is exactly `name`; false, and nothing changed, when
    // there is none.
    bool SelectName(const QByteArray& name);

signals:
    void DblClick();
    void GotFocus();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QByteArray m_folder;
    FileNameModel m_model;
};
