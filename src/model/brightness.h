#pragma once
// Light or dark: the brightness of the theme in effect.

enum class Brightness { light, dark };
