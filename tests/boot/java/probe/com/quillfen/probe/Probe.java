package com.quillfen.probe;

// Members of every shape the bridge calls: constructors, static and instance methods with boolean,
// int, String and object results, overloads and failures.
public class Probe {
    public static class ProbeException extends RuntimeException {
        private static final long serialVersionUID = 1L;

        public ProbeException(String message) {
            super(message);
        }
    }

    private final String first;
    private final String second;

    public Probe(String first, String second) {
        this.first = first;
        this.second = second;
    }

    public Probe(int count) {
        this("n", Integer.toString(count));
    }

    public String joined() {
        return first + "/" + second;
    }

    public int units(String text) {
        return text.length();
    }

    public boolean sameAs(Probe other) {
        return other != null && joined().equals(other.joined());
    }

    public Probe swapped() {
        return new Probe(second, first);
    }

    public String nothing() {
        return null;
    }

    public static String echo(String text) {
        return text;
    }

    public static int twice(int value) {
        return value * 2;
    }

    public static boolean not(boolean value) {
        return !value;
    }

    public static Probe make(String first, String second) {
        return new Probe(first, second);
    }

    public static Object none() {
        return null;
    }

    public static int fail(String message) {
        throw new IllegalArgumentException(message);
    }

    public static boolean failOwn(String message) {
        throw new ProbeException(message);
    }

    public static String failSilently() {
        throw new UnsupportedOperationException();
    }

    public static String describe(Object value) {
        return "object";
    }

    public static String describe(CharSequence value) {
        return "characters";
    }
}
