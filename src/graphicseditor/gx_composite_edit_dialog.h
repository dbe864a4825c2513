#pragma once

// The name and category of a graphic user library, with the choice of the
// base binding path that all of its bindings share.

#include "base_user_lib_box.h"

#include <QStringList>

class GxCompositeEditDialog : public CompositeEditDialog
{
    Q_OBJECT

public:
    // basePaths: "No Base Binding Path" first, then each leading part of the
    // bindings' common component path; empty for a library without bindings.
    GxCompositeEditDialog(const QString& name, const QString& category, const QStringList& basePaths,
                          const QString& currentBasePath, QWidget* parent = nullptr);

    // The chosen row's path; empty when there is no choice.
    QString basePath() const;

protected:
    QFrame* createForm() override;
    QDir userLibDir() const override;

private:
    QStringList m_basePaths;
    QString m_currentBasePath;
};
