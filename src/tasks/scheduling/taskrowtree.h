#pragma once
// The list of rows a scheduler works on, as its owner keeps it: the task
// list window's tree, or the plain list of the command line.

class TaskRow;

class TaskRowTree
{
public:
    virtual ~TaskRowTree() = default;

    virtual int topRowCount() const = 0;
    // Null for a top-level entry that is not a task row.
    virtual TaskRow *topRow(int index) const = 0;
    // A new, empty row of the owner's kind, in no list yet.
    virtual TaskRow *createRow() = 0;
    // Appends the row under parent (on the top level when parent is null);
    // the list owns it from then on. Deleting a row takes it out of its list
    // with its children.
    virtual void appendRow(TaskRow *row, TaskRow *parent) = 0;
};
