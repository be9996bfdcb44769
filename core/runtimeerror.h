#pragma once

#include <QString>
#include <stdexcept>

// An error that escapes a click routine. Nothing in a click routine catches it: the click
// delivery shows it in the run-time error box and ends the program.
class RuntimeError : public std::runtime_error
{
public:
    RuntimeError(int number, const QString &description)
        : std::runtime_error(description.toStdString()), m_number(number),
          m_description(description)
    {
    }
    int number() const { return m_number; }
    QString description() const { return m_description; }

private:
    int m_number;
    QString m_description;
};
