#pragma once

#include <QIcon>
#include <QList>

// The images of the account tree and the shortcut toolbar, painted by the program
// itself so that no image files need to travel with it. Index = image number:
// 0 account, 1 notebook, 2 stack, 3 shared notebook, 4 tag, 5 editor,
// 6 word difference, 7 trash.
namespace notebookimages {

enum TImageIndex {
    LoginUser = 0,
    Log = 1,
    Library = 2,
    LogPopulation = 3,
    SmartTag = 4,
    Editor = 5,
    ShowWordDiff = 6,
    Delete = 7,
    ImageCount = 8,
};

// Made once, on first use; needs a QGuiApplication.
const QList<QIcon> &VirtualNotebookImageList();

} // namespace notebookimages
