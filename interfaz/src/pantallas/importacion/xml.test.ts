import { describe, expect, test } from 'vitest';
import { XmlInvalido, xml_recorrer, type Atributos } from './xml';

function recorrido(x: string): string[] {
  const visto: string[] = [];
  xml_recorrer(x, {
    abrir: (n: string, a: Atributos) => visto.push(`<${n}${Object.entries(a).map(([k, v]) => ` ${k}=${v}`).join('')}>`),
    cerrar: (n: string) => visto.push(`</${n}>`),
    texto: (t: string) => visto.push(t),
  });
  return visto;
}

describe('xml', () => {
  test('prefijos, entidades, referencias, CDATA, comentarios y fines de línea', () => {
    expect(
      recorrido(
        '\uFEFF<?xml version="1.0"?>\r\n<x:a xmlns:x="u" v=\'1 &amp; 2\' w="&#10;b\tc"><!-- nada --><x:b/>&lt;&#233;&#x1F600;&gt;<![CDATA[<y&>]]>\r\nz</x:a>\n',
      ),
    ).toEqual(['<a xmlns:x=u v=1 & 2 w=\nb c>', '<b>', '</b>', '<é😀>', '<y&>', '\nz', '</a>']);
  });

  test.each([
    ['<a><b></a></b>'],
    ['<a>'],
    ['<a></b>'],
    ['<a/><b/>'],
    ['texto<a/>'],
    ['<a b="1" b="2"/>'],
    ['<a b=1/>'],
    ['<a b="1"c="2"/>'],
    ['<a b="<"/>'],
    ['<a>&nbsp;</a>'],
    ['<a>&#0;</a>'],
    ['<a>& b</a>'],
    ['<!DOCTYPE a [<!ENTITY e "x">]><a>&e;</a>'],
    ['<a><!-- sin cerrar </a>'],
    [''],
  ])('%j está mal formado', (x) => {
    expect(() => recorrido(x)).toThrow(XmlInvalido);
  });
});
