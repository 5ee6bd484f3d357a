#pragma once

// Window bounds and list-view column widths kept in an XML store. They live beside the
// windows, so that the store itself needs no widgets. Every ParentNode left null means
// the store's current node.

#include "foundation/XmlFile.h"

#include <QDomElement>

class QTreeView;
class QWidget;

void ReadFormPosition(const TXMLIniFileTavro &AStore, QWidget *AForm, const QDomElement &AParentNode = {});
void WriteFormPosition(TXMLIniFileTavro &AStore, const QWidget *AForm, const QDomElement &AParentNode = {});
void ReadListViewColumnWidth(const TXMLIniFileTavro &AStore, QTreeView *AListView,
                             const QDomElement &AParentNode = {});
void WriteListViewColumnWidth(TXMLIniFileTavro &AStore, const QTreeView *AListView,
                              const QDomElement &AParentNode = {});
